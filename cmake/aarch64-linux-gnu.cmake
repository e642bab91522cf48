# 64-bit ARM (Debian arm64), cross-built with Debian's g++-aarch64-linux-gnu and tested under
# qemu-aarch64 (qemu-user). NEON is part of the architecture: the vector scans.
set(TLAC_CROSS_TRIPLE aarch64-linux-gnu)
set(TLAC_CROSS_PROCESSOR aarch64)
set(TLAC_CROSS_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross-common.cmake)
