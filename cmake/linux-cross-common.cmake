# Shared by the Linux cross toolchain files, which set TLAC_CROSS_TRIPLE (the Debian cross
# compiler's prefix), TLAC_CROSS_PROCESSOR and TLAC_CROSS_QEMU before including this. The
# cross-built tests run under qemu-user, with the target's libraries from /usr/TRIPLE.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${TLAC_CROSS_PROCESSOR})
# GoogleTest's build enables C as well.
set(CMAKE_C_COMPILER ${TLAC_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${TLAC_CROSS_TRIPLE}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${TLAC_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(TLAC_QEMU NAMES ${TLAC_CROSS_QEMU} NO_CMAKE_FIND_ROOT_PATH)
if(TLAC_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TLAC_QEMU} -L /usr/${TLAC_CROSS_TRIPLE})
endif()
