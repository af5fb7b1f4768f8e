# The controller: 32-bit ARMv7 hard-float Linux (Debian armhf).
set(CMAKE_SYSTEM_PROCESSOR arm)
set(GTH_TARGET_TRIPLET arm-linux-gnueabihf)
set(GTH_QEMU_ARCH arm)

include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
