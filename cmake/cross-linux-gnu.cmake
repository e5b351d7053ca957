# Cross-compiling for a Debian release architecture with Debian's cross
# compiler (g++-<triplet>); the tests run under qemu-user, with the target's
# libraries from /usr/<triplet> (libc, and libtinfo and libcsv put there by
# scripts/setup.sh), where CMake's searches find them and look nowhere else.
# The architecture is the cache variable AUTOCOR_DEBIAN_ARCH (the preset's
# name: Debian's, aarch64 standing for arm64), set by the cross presets of
# CMakePresets.json; its triplet, processor and qemu-user program are its
# line of cmake/cross-architectures.txt.
set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES AUTOCOR_DEBIAN_ARCH)
file(STRINGS "${CMAKE_CURRENT_LIST_DIR}/cross-architectures.txt" autocor_cross_lines REGEX "^[^#]")
set(autocor_cross_presets "")
set(autocor_cross_fields "")
foreach(autocor_cross_line IN LISTS autocor_cross_lines)
  # preset debian triplet processor qemu start
  string(REGEX MATCHALL "[^ \t]+" autocor_cross_line "${autocor_cross_line}")
  list(GET autocor_cross_line 0 autocor_cross_preset)
  list(APPEND autocor_cross_presets ${autocor_cross_preset})
  if(autocor_cross_preset STREQUAL AUTOCOR_DEBIAN_ARCH)
    set(autocor_cross_fields ${autocor_cross_line})
  endif()
endforeach()
if(NOT autocor_cross_fields)
  list(JOIN autocor_cross_presets ", " autocor_cross_presets)
  message(FATAL_ERROR "AUTOCOR_DEBIAN_ARCH is '${AUTOCOR_DEBIAN_ARCH}': one of ${autocor_cross_presets}")
endif()
list(GET autocor_cross_fields 2 triplet)
list(GET autocor_cross_fields 3 processor)
list(GET autocor_cross_fields 4 qemu)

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
