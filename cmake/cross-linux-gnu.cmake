# Cross-compiling for a Debian release architecture with Debian's cross
# compiler (g++-<triplet>); the tests run under qemu-user, with the target's
# libraries from /usr/<triplet> (libc, and libtinfo and libcsv put there by
# scripts/setup.sh), where CMake's searches find them and look nowhere else.
# The architecture is the cache variable AUTOCOR_DEBIAN_ARCH (Debian's name,
# aarch64 standing for arm64), set by the cross presets of CMakePresets.json.
set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES AUTOCOR_DEBIAN_ARCH)
#                           triplet                  processor  qemu-user
set(autocor_cross_aarch64   aarch64-linux-gnu        aarch64    aarch64)
set(autocor_cross_armel     arm-linux-gnueabi        armv5te    arm)
set(autocor_cross_armhf     arm-linux-gnueabihf      armv7l     arm)
set(autocor_cross_i386      i686-linux-gnu           i686       i386)
set(autocor_cross_mips64el  mips64el-linux-gnuabi64  mips64     mips64el)
set(autocor_cross_ppc64el   powerpc64le-linux-gnu    ppc64le    ppc64le)
set(autocor_cross_riscv64   riscv64-linux-gnu        riscv64    riscv64)
set(autocor_cross_s390x     s390x-linux-gnu          s390x      s390x)
if(NOT DEFINED autocor_cross_${AUTOCOR_DEBIAN_ARCH})
  message(FATAL_ERROR "AUTOCOR_DEBIAN_ARCH is '${AUTOCOR_DEBIAN_ARCH}': one of aarch64, armel, armhf, i386, mips64el, ppc64el, riscv64, s390x")
endif()
list(GET autocor_cross_${AUTOCOR_DEBIAN_ARCH} 0 triplet)
list(GET autocor_cross_${AUTOCOR_DEBIAN_ARCH} 1 processor)
list(GET autocor_cross_${AUTOCOR_DEBIAN_ARCH} 2 qemu)

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${processor})
set(CMAKE_C_COMPILER ${triplet}-gcc)
set(CMAKE_CXX_COMPILER ${triplet}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config finds the target's libraries only (the terminfo library's
# tinfo.pc, which scripts/setup.sh puts beside it in /usr/<triplet>/lib).
set(ENV{PKG_CONFIG_LIBDIR} /usr/${triplet}/lib/pkgconfig:/usr/share/pkgconfig)
unset(ENV{PKG_CONFIG_PATH})
unset(ENV{PKG_CONFIG_SYSROOT_DIR})
if(AUTOCOR_DEBIAN_ARCH STREQUAL "i386" AND CMAKE_HOST_SYSTEM_PROCESSOR MATCHES "^(x86_64|amd64|AMD64)$")
  # An x86-64 processor runs i386 programs itself (in 32-bit mode, with its
  # own x87 unit), given the target's dynamic loader and libraries; qemu-i386
  # (7.2) hangs at the start of a program's second thread.
  set(CMAKE_CROSSCOMPILING_EMULATOR /usr/${triplet}/lib/ld-linux.so.2 --library-path /usr/${triplet}/lib
      CACHE STRING "How the target's programs run: the target's loader with its libraries")
else()
  set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${qemu} -L /usr/${triplet}
      CACHE STRING "How the target's programs run: qemu-user with its libraries")
endif()
