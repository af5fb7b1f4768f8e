# The controller: 32-bit ARMv7 hard-float Linux (Debian armhf).
set(CMAKE_SYSTEM_PROCESSOR arm)
set(GTH_TARGET_TRIPLET arm-linux-gnueabihf)
set(GTH_QEMU_ARCH arm)

# 64-bit time_t and off_t in every translation unit of the cross build, the
# plug-in, tests, tools and CMake's own checks alike. With the 32-bit ones
# glibc's time() gives -1 from 2038-01-19 03:14:08 UTC on, and every record
# would be stamped 1969-12-31 23:59:59. No type the plug-in shares with its
# host holds a time_t or an off_t (README, "How a host loads it"), so a host
# built either way can load it. glibc takes _TIME_BITS=64 only together with
# _FILE_OFFSET_BITS=64.
set(GTH_TIME64_FLAGS "-D_FILE_OFFSET_BITS=64 -D_TIME_BITS=64")
set(CMAKE_C_FLAGS_INIT "${GTH_TIME64_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${GTH_TIME64_FLAGS}")

include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
