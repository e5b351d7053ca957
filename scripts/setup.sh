#!/usr/bin/env bash
# Installs the Debian packages that the build and every test need, those
# that are missing: the compilers (g++, clang for the fuzzers, the cross
# compilers of every Debian release architecture), ccache (one cache for
# every build), clang-tidy (scripts/tidy.sh), CMake and Ninja,
# GoogleTest and Google Benchmark, tmux, Python, gnuplot, groff and man,
# dpkg-dev and lintian, qemu-user for the cross builds, GoogleTest's
# sources to build it for each target, and ncurses' terminfo library
# (libncurses-dev) for this machine and each target. Nothing is done when nothing is
# missing. Installing needs root (or sudo without a password); otherwise the
# missing packages are named and the script fails.
#
# Usage: scripts/setup.sh [--check]   (--check: only name what is missing)
set -euo pipefail

# The cross compilers, by the triplets of cmake/cross-linux-gnu.cmake, and
# the Debian architectures they build for.
triplets=(aarch64-linux-gnu arm-linux-gnueabi arm-linux-gnueabihf i686-linux-gnu
          mips64el-linux-gnuabi64 powerpc64le-linux-gnu riscv64-linux-gnu s390x-linux-gnu)
architectures=(arm64 armel armhf i386 mips64el ppc64el riscv64 s390x)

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
need libncurses-dev pkg-config --exists tinfo   # the terminal descriptions (libtinfo)
need autopkgtest has autopkgtest
need libgtest-dev test -f /usr/include/gtest/gtest.h
need libbenchmark-dev test -f /usr/include/benchmark/benchmark.h
need libmpfr-dev test -f /usr/include/mpfr.h   # the number text tests' reference
need googletest test -f /usr/src/googletest/CMakeLists.txt
need qemu-user has qemu-s390x
for triplet in "${triplets[@]}"; do
  need "g++-$triplet" has "$triplet-g++"
done

# Each cross build links the target's libtinfo: Debian's libtinfo6 of that
# architecture, unpacked into the cross compiler's own library directory
# /usr/<triplet>/lib, where the linker and qemu-user (-L /usr/<triplet>) find
# it, with a tinfo.pc there for pkg-config (cmake/cross-linux-gnu.cmake);
# the headers are the machine's own (the same for every architecture). The
# package is unpacked rather than installed beside the machine's libraries:
# Multi-Arch wants one libc6 version for all architectures, and the security
# updates of libc6 are not built for armel, mips64el and s390x. Bookworm has
# no riscv64: there the library is built from ncurses' Debian source.
crossTinfo=()
for i in "${!triplets[@]}"; do
  [ -f "/usr/${triplets[$i]}/lib/pkgconfig/tinfo.pc" ] || crossTinfo+=("$i")
done

if [ ${#pkgs[@]} -eq 0 ] && [ ${#crossTinfo[@]} -eq 0 ]; then exit 0; fi
if [ "${1:-}" = --check ]; then
  missing=("${pkgs[@]}")
  for i in "${crossTinfo[@]}"; do missing+=("libtinfo6:${architectures[$i]}"); done
  echo "setup.sh: missing: ${missing[*]}"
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
# Another apt-get may hold the lock for a while: wait for it.
if [ ${#pkgs[@]} -gt 0 ]; then
  echo "setup.sh: installing ${pkgs[*]}"
  "${run[@]}" apt-get -o DPkg::Lock::Timeout=900 update -qq
  "${run[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get -o DPkg::Lock::Timeout=900 install -y -qq "${pkgs[@]}"
fi
[ ${#crossTinfo[@]} -eq 0 ] && exit 0

# installTinfo TRIPLET DIRECTORY TINFO.PC: the library from DIRECTORY and the
# pkg-config file, with its library directory /usr/TRIPLET/lib.
installTinfo() {
  local triplet=$1 from=$2 pc=$3 to=/usr/$1/lib
  "${run[@]}" mkdir -p "$to/pkgconfig"
  "${run[@]}" cp -a "$from"/libtinfo.so.6* "$to/"
  "${run[@]}" ln -sf libtinfo.so.6 "$to/libtinfo.so"
  sed -e "s|^libdir=.*|libdir=$to|" -e "s|-L[^ ]*|-L\${libdir}|" "$pc" |
    "${run[@]}" tee "$to/pkgconfig/tinfo.pc" >/dev/null
}
work=$(mktemp -d)
chmod 755 "$work"   # apt's downloads are made as the user _apt
trap 'rm -rf "$work"' EXIT
updated=
for i in "${crossTinfo[@]}"; do
  triplet=${triplets[$i]} arch=${architectures[$i]}
  echo "setup.sh: libtinfo for $arch into /usr/$triplet/lib"
  if [ "$arch" = riscv64 ]; then
    # ncurses' source from Debian (a deb-src entry of the release is added
    # when there is none), its terminfo library alone, cross-compiled.
    if ! (cd "$work" && apt-get source --download-only -qq ncurses >/dev/null 2>&1); then
      codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
      printf 'Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: %s\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
        "$codename" | "${run[@]}" tee /etc/apt/sources.list.d/autocor-sources.sources >/dev/null
      "${run[@]}" apt-get -o DPkg::Lock::Timeout=900 update -qq
      (cd "$work" && apt-get source --download-only -qq ncurses >/dev/null)
    fi
    (cd "$work" && tar xf ncurses_*.orig.tar.gz && cd ncurses-*/ &&
      ./configure -q --host="$triplet" --prefix=/usr --with-shared --with-termlib --without-normal \
        --without-debug --without-cxx --without-cxx-binding --without-ada --without-progs --without-tests \
        --without-manpages --disable-db-install --with-default-terminfo-dir=/usr/share/terminfo \
        --with-terminfo-dirs=/etc/terminfo:/lib/terminfo:/usr/share/terminfo --with-abi-version=6 \
        >/dev/null 2>&1 &&
      make -s -C include >/dev/null 2>&1 && make -s -C ncurses libs >/dev/null 2>&1) ||
      { echo "setup.sh: ncurses' libtinfo could not be built for $arch" >&2; exit 1; }
    installTinfo "$triplet" "$(echo "$work"/ncurses-*/lib)" "$(pkg-config --variable=pcfiledir tinfo)/tinfo.pc"
    continue
  fi
  if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
    "${run[@]}" dpkg --add-architecture "$arch"
    updated=
  fi
  if [ -z "$updated" ]; then
    "${run[@]}" apt-get -o DPkg::Lock::Timeout=900 update -qq
    updated=yes
  fi
  mkdir -p "$work/$arch"
  (cd "$work/$arch" && apt-get download -qq "libtinfo6:$arch" "libncurses-dev:$arch" >/dev/null)
  for deb in "$work/$arch"/*.deb; do dpkg -x "$deb" "$work/$arch/root"; done
  installTinfo "$triplet" "$(dirname "$(find "$work/$arch/root" -name 'libtinfo.so.6' | head -n 1)")" \
    "$(find "$work/$arch/root" -name tinfo.pc | head -n 1)"
done
