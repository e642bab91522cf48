# As arm-linux-gnueabihf.cmake, for ARMv7 cores with NEON (the Raspberry Pi 2 and later running
# a 32-bit system): the vector scans instead of the portable ones.
include(${CMAKE_CURRENT_LIST_DIR}/arm-linux-gnueabihf.cmake)
set(CMAKE_C_FLAGS_INIT "-mfpu=neon-vfpv4")
set(CMAKE_CXX_FLAGS_INIT "-mfpu=neon-vfpv4")
