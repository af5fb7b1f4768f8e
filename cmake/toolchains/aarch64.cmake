# 64-bit ARM Linux controllers (Debian arm64).
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(GTH_TARGET_TRIPLET aarch64-linux-gnu)
set(GTH_QEMU_ARCH aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
