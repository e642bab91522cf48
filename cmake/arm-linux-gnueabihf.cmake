# 32-bit ARM with hardware floating point (Raspberry Pi OS 32-bit, Debian armhf), cross-built
# with Debian's g++-arm-linux-gnueabihf and tested under qemu-arm (qemu-user). The compiler's
# default is Debian's armhf baseline, ARMv7-A with VFPv3-D16 and no NEON: the portable scans.
# arm-linux-gnueabihf-neon.cmake builds the NEON ones.
set(TLAC_CROSS_TRIPLE arm-linux-gnueabihf)
set(TLAC_CROSS_PROCESSOR arm)
set(TLAC_CROSS_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross-common.cmake)
