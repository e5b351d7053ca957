#!/usr/bin/env bash
# Installs the Debian packages that the build and every test need, those
# that are missing: the compilers (g++, clang for the fuzzers, the cross
# compilers of every Debian release architecture), ccache (one cache for
# every build), clang-tidy (scripts/tidy.sh), CMake and Ninja,
# GoogleTest and Google Benchmark, tmux, Python, gnuplot, groff and man,
# dpkg-dev and lintian, qemu-user for the cross builds, and GoogleTest's
# sources to build it for each target. Nothing is done when nothing is
# missing. Installing needs root (or sudo without a password); otherwise the
# missing packages are named and the script fails.
#
# Usage: scripts/setup.sh [--check]   (--check: only name what is missing)
set -euo pipefail

# The cross compilers, by the triplets of cmake/cross-linux-gnu.cmake.
triplets=(aarch64-linux-gnu arm-linux-gnueabi arm-linux-gnueabihf i686-linux-gnu
          mips64el-linux-gnuabi64 powerpc64le-linux-gnu riscv64-linux-gnu s390x-linux-gnu)

pkgs=()
need() {   # need PACKAGE TEST...: PACKAGE when the test fails
  local package=$1
  shift
  "$@" >/dev/null 2>&1 || pkgs+=("$package")
}
has() { command -v "$1"; }
need cmake has cmake
need ninja-build has ninja
need g++ has g++
need clang has clang++
need clang-tidy has clang-tidy
need ccache has ccache
need tmux has tmux
need ncurses-bin has tic      # the terminfo tests compile their terminal descriptions
need python3 has python3
need gnuplot-nox has gnuplot
need libxml2-utils has xmllint
need groff-base has groff
need man-db has man
need lintian has lintian
need dpkg-dev has dpkg-buildflags
need debhelper has dh        # the Debian package (scripts/source-package.sh), with pkg-config and autopkgtest
need pkg-config has pkg-config
need autopkgtest has autopkgtest
need libgtest-dev test -f /usr/include/gtest/gtest.h
need libbenchmark-dev test -f /usr/include/benchmark/benchmark.h
need libmpfr-dev test -f /usr/include/mpfr.h   # the number text tests' reference
need googletest test -f /usr/src/googletest/CMakeLists.txt
need qemu-user has qemu-s390x
for triplet in "${triplets[@]}"; do
  need "g++-$triplet" has "$triplet-g++"
done

[ ${#pkgs[@]} -eq 0 ] && exit 0
if [ "${1:-}" = --check ]; then
  echo "setup.sh: missing: ${pkgs[*]}"
  exit 1
fi
run=()
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
    run=(sudo -n)
  else
    echo "setup.sh: these Debian packages are missing and installing them needs root: ${pkgs[*]}" >&2
    echo "setup.sh: apt-get install ${pkgs[*]}" >&2
    exit 2
  fi
fi
echo "setup.sh: installing ${pkgs[*]}"
# Another apt-get may hold the lock for a while: wait for it.
"${run[@]}" apt-get -o DPkg::Lock::Timeout=900 update -qq
"${run[@]}" env DEBIAN_FRONTEND=noninteractive \
  apt-get -o DPkg::Lock::Timeout=900 install -y -qq "${pkgs[@]}"
