# IBM Z (Debian s390x), big-endian: cross-built with Debian's g++-s390x-linux-gnu and tested
# under qemu-s390x (qemu-user). It runs the portable scans on the other byte order.
set(TLAC_CROSS_TRIPLE s390x-linux-gnu)
set(TLAC_CROSS_PROCESSOR s390x)
set(TLAC_CROSS_QEMU qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross-common.cmake)
