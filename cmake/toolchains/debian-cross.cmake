# Cross build with Debian's cross compiler and the target architecture's
# multiarch packages (no separate sysroot: libraries and CMake package files
# live in /usr/lib/<triplet>). Set GTH_TARGET_TRIPLET and GTH_QEMU_ARCH, then
# include this file.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${GTH_TARGET_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${GTH_TARGET_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${GTH_TARGET_TRIPLET})

# pkg-config must report the target's .pc files, never the build machine's.
set(ENV{PKG_CONFIG_LIBDIR}
    /usr/lib/${GTH_TARGET_TRIPLET}/pkgconfig:/usr/share/pkgconfig)

# Test programs, and gtest discovery at build time, run through qemu-user.
# They run on the target's multiarch C library and loader (libc6:<arch>, which
# the -dev:<arch> packages bring in), found through the machine's ld.so cache.
# No `-L /usr/<triplet>`: that tree is the cross compiler's own build of the
# C library, and its loader with the multiarch libc.so crashes on the first
# thread a program starts.
find_program(GTH_QEMU qemu-${GTH_QEMU_ARCH} REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${GTH_QEMU})
