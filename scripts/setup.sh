#!/usr/bin/env bash
# Installs the Debian packages that the build and every test need, those
# that are missing: the compilers (g++, clang for the fuzzers, the cross
# compilers of every Debian release architecture), ccache (one cache for
# every build), clang-tidy (scripts/tidy.sh), CMake and Ninja,
# GoogleTest and Google Benchmark, tmux, Python, gnuplot, groff and man,
# dpkg-dev and lintian, qemu-user for the cross builds, GoogleTest's
# sources to build it for each target, and the libraries the program links,
# ncurses' terminfo library (libncurses-dev) and the CSV parser libcsv
# (libcsv-dev), for this machine and each target. Nothing is done when
# nothing is missing. Installing needs root (or sudo without a password);
# otherwise what is missing is named and the script fails.
#
# Usage: scripts/setup.sh [--check] [STAGE...]
#   --check: only name what is missing. With stages of scripts/test.sh
#   (default, o3, asan, tsan, soft, tidy, cross, debian, or a cross
#   architecture), only what those stages need: every stage the build
#   (CMake, Ninja, g++, ccache, pkg-config, the two libraries, dpkg-dev,
#   Python); the presets, tidy and debian the tests' libraries and
#   tools (GoogleTest, MPFR, tmux, tic, gnuplot, xmllint, groff, man,
#   lintian); tidy clang-tidy; cross every cross architecture, and one of
#   them itself: qemu-user, GoogleTest's sources, its cross compiler and its
#   libraries; debian debhelper and autopkgtest. Without a stage, everything
#   (the fuzzers' clang and the benchmarks' library too).
set -euo pipefail

check=
if [ "${1:-}" = --check ]; then
  check=yes
  shift
fi

# The cross architectures, one a line of cmake/cross-architectures.txt:
# the presets, the Debian architectures and the triplets of their cross
# compilers.
list=$(dirname "$0")/../cmake/cross-architectures.txt
[ -r "$list" ] || { echo "setup.sh: no $list" >&2; exit 2; }
presets=() allArchitectures=() allTriplets=()
while read -r preset arch triplet _; do
  presets+=("$preset") allArchitectures+=("$arch") allTriplets+=("$triplet")
done < <(sed -e '/^#/d' -e '/^[[:space:]]*$/d' "$list")

# What the stages asked for need (all of it without a stage), and the cross
# architectures among it: triplets and architectures, index for index.
needs=" build tests tidy cross package all "
triplets=() architectures=()
crossWanted() {   # crossWanted PRESET: its compiler and libraries are needed
  local i
  for i in "${!presets[@]}"; do
    if [ "${presets[$i]}" = "$1" ] && [[ " ${triplets[*]} " != *" ${allTriplets[$i]} "* ]]; then
      triplets+=("${allTriplets[$i]}") architectures+=("${allArchitectures[$i]}")
    fi
  done
}
if [ $# -eq 0 ]; then
  for preset in "${presets[@]}"; do crossWanted "$preset"; done
else
  needs=" build "
  for stage in "$@"; do
    case $stage in
      default | o3 | asan | tsan | soft) needs+="tests " ;;
      tidy) needs+="tests tidy " ;;
      debian) needs+="tests package " ;;
      cross)   # (the x87 build the whole runs are compared with takes
               # GoogleTest from its sources too)
        needs+="cross "
        for preset in "${presets[@]}"; do crossWanted "$preset"; done
        ;;
      *)
        if [[ " ${presets[*]} " != *" $stage "* ]]; then
          echo "setup.sh: no stage '$stage'" >&2
          exit 2
        fi
        needs+="cross "
        crossWanted "$stage"
        ;;
    esac
  done
fi

pkgs=()
need() {   # need PACKAGE NEED TEST...: PACKAGE when NEED is wanted and the test fails
  local package=$1 for=$2
  shift 2
  [[ $needs == *" $for "* ]] || return 0
  "$@" >/dev/null 2>&1 || pkgs+=("$package")
}
has() { command -v "$1"; }
need cmake build has cmake
need ninja-build build has ninja
need g++ build has g++
need clang all has clang++   # the fuzzers (scripts/fuzz.sh)
need clang-tidy tidy has clang-tidy
need ccache build has ccache
need tmux tests has tmux
need ncurses-bin tests has tic      # the terminfo tests compile their terminal descriptions
need python3 build has python3
need gnuplot-nox tests has gnuplot
need libxml2-utils tests has xmllint
need groff-base tests has groff
need man-db tests has man
need lintian tests has lintian   # the install test checks a package with it
need dpkg-dev build has dpkg-buildflags   # scripts/test.sh takes the hardening flags from it
need debhelper package has dh        # the Debian package (scripts/source-package.sh), with pkg-config and autopkgtest
need pkg-config build has pkg-config
need libncurses-dev build pkg-config --exists tinfo   # the terminal descriptions (libtinfo)
need libcsv-dev build test -f /usr/include/csv.h    # the CSV parser of the data files (libcsv)
need autopkgtest package has autopkgtest
need libgtest-dev tests test -f /usr/include/gtest/gtest.h
need libbenchmark-dev all test -f /usr/include/benchmark/benchmark.h
need libmpfr-dev tests test -f /usr/include/mpfr.h   # the number text tests' reference
need googletest cross test -f /usr/src/googletest/CMakeLists.txt
need qemu-user cross has qemu-s390x
for triplet in "${triplets[@]}"; do
  need "g++-$triplet" cross has "$triplet-g++"
done

# Each cross build links the target's libraries, unpacked into the cross
# compiler's own tree /usr/<triplet>, where the linker, CMake's searches
# (cmake/cross-linux-gnu.cmake looks nowhere else) and qemu-user
# (-L /usr/<triplet>) find them: Debian's packages of that architecture, the
# library and its development files, of which the shared library goes into
# /usr/<triplet>/lib with the link the linker takes. ncurses' libtinfo
# (libtinfo6, libncurses-dev) gets a tinfo.pc there for pkg-config, its
# headers being the machine's own (the same for every architecture); libcsv
# (libcsv3, libcsv-dev) gets its csv.h in /usr/<triplet>/include. The
# packages are unpacked rather than installed beside the machine's
# libraries: Multi-Arch wants one libc6 version for all architectures, and
# the security updates of libc6 are not built for armel, mips64el and s390x.
# Bookworm has no riscv64: there each library is built from its Debian
# source package. A library is there when all of its files are.
crossLibraries=(tinfo csv)
declare -A crossPackages=([tinfo]="libtinfo6 libncurses-dev" [csv]="libcsv3 libcsv-dev")
declare -A crossFiles=([tinfo]="lib/pkgconfig/tinfo.pc" [csv]="lib/libcsv.so include/csv.h")
crossMissing=()   # INDEX:LIBRARY, INDEX into triplets
for i in "${!triplets[@]}"; do
  for library in "${crossLibraries[@]}"; do
    for file in ${crossFiles[$library]}; do
      [ -e "/usr/${triplets[$i]}/$file" ] || { crossMissing+=("$i:$library"); break; }
    done
  done
done

if [ ${#pkgs[@]} -eq 0 ] && [ ${#crossMissing[@]} -eq 0 ]; then exit 0; fi
missing=("${pkgs[@]}")
for entry in "${crossMissing[@]}"; do   # the library's package, for the architecture
  read -r package _ <<<"${crossPackages[${entry#*:}]}"
  missing+=("$package:${architectures[${entry%%:*}]}")
done
if [ -n "$check" ]; then
  echo "setup.sh: missing: ${missing[*]}"
  exit 1
fi
run=()
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
    run=(sudo -n)
  else
    echo "setup.sh: these are missing and installing them needs root: ${missing[*]}" >&2
    [ ${#pkgs[@]} -eq 0 ] || echo "setup.sh: apt-get install ${pkgs[*]}" >&2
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
[ ${#crossMissing[@]} -eq 0 ] && exit 0

# findIn TREE NAME: the path of the first file NAME in TREE.
findIn() {
  local path
  path=$(find "$1" -name "$2" -print -quit)
  [ -n "$path" ] || { echo "setup.sh: no $2 in $1" >&2; return 1; }
  echo "$path"
}
# installShared TRIPLET TREE SONAME: the shared library SONAME found in TREE,
# with the files beside it that it names, into /usr/TRIPLET/lib, and the
# link the linker takes (libNAME.so).
installShared() {
  local to=/usr/$1/lib path
  path=$(findIn "$2" "$3") || return 1
  "${run[@]}" mkdir -p "$to" &&
    "${run[@]}" cp -a "${path%/*}/$3"* "$to/" &&
    "${run[@]}" ln -sf "$3" "$to/${3%%.so*}.so"
}
# install_LIBRARY TRIPLET TREE: the library into /usr/TRIPLET from TREE,
# where its package's files are unpacked or where it was built.
install_tinfo() {   # with its pkg-config file, the library directory /usr/TRIPLET/lib
  local to=/usr/$1/lib pc
  pc=$(findIn "$2" tinfo.pc) || return 1
  installShared "$1" "$2" libtinfo.so.6 &&
    "${run[@]}" mkdir -p "$to/pkgconfig" &&
    sed -e "s|^libdir=.*|libdir=$to|" -e "s|-L[^ ]*|-L\${libdir}|" "$pc" |
    "${run[@]}" tee "$to/pkgconfig/tinfo.pc" >/dev/null
}
install_csv() {   # with its header
  local header
  header=$(findIn "$2" csv.h) || return 1
  installShared "$1" "$2" libcsv.so.3 &&
    "${run[@]}" install -D -m 644 "$header" "/usr/$1/include/csv.h"
}

# debianSource PACKAGE: the Debian source package PACKAGE downloaded into
# this folder (a deb-src entry of the release is added when there is none).
debianSource() {
  apt-get source --download-only -qq "$1" >/dev/null 2>&1 && return
  local codename
  codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
  printf 'Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: %s\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
    "$codename" | "${run[@]}" tee /etc/apt/sources.list.d/autocor-sources.sources >/dev/null &&
    "${run[@]}" apt-get -o DPkg::Lock::Timeout=900 update -qq &&
    apt-get source --download-only -qq "$1" >/dev/null
}
# build_LIBRARY TRIPLET TREE: the library cross-compiled for TRIPLET from
# its Debian source, in TREE (for the architectures Debian does not build).
build_tinfo() {   # ncurses' terminfo library alone, with the machine's tinfo.pc
  (cd "$2" && debianSource ncurses && tar xf ncurses_*.orig.tar.gz && cd ncurses-*/ &&
    ./configure -q --host="$1" --prefix=/usr --with-shared --with-termlib --without-normal \
      --without-debug --without-cxx --without-cxx-binding --without-ada --without-progs --without-tests \
      --without-manpages --disable-db-install --with-default-terminfo-dir=/usr/share/terminfo \
      --with-terminfo-dirs=/etc/terminfo:/lib/terminfo:/usr/share/terminfo --with-abi-version=6 \
      >/dev/null 2>&1 &&
    make -s -C include >/dev/null 2>&1 && make -s -C ncurses libs >/dev/null 2>&1) &&
    cp "$(pkg-config --variable=pcfiledir tinfo)/tinfo.pc" "$2/"
}
build_csv() {   # its one source file, Debian's patches applied, as libcsv.so.3
  (cd "$2" && debianSource libcsv && dpkg-source -q --no-check -x libcsv_*.dsc libcsv >/dev/null 2>&1 &&
    "$1-gcc" -O2 -fPIC -shared -Wl,-soname,libcsv.so.3 -o libcsv/libcsv.so.3 libcsv/libcsv.c)
}

work=$(mktemp -d)
chmod 755 "$work"   # apt's downloads are made as the user _apt
trap 'rm -rf "$work"' EXIT
updated=
for entry in "${crossMissing[@]}"; do
  i=${entry%%:*} library=${entry#*:}
  triplet=${triplets[$i]} arch=${architectures[$i]} tree=$work/$arch-$library
  echo "setup.sh: lib$library for $arch into /usr/$triplet"
  mkdir -p "$tree"
  if [ "$arch" = riscv64 ]; then
    "build_$library" "$triplet" "$tree" ||
      { echo "setup.sh: lib$library could not be built for $arch" >&2; exit 1; }
  else
    if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
      "${run[@]}" dpkg --add-architecture "$arch"
      updated=
    fi
    if [ -z "$updated" ]; then
      "${run[@]}" apt-get -o DPkg::Lock::Timeout=900 update -qq
      updated=yes
    fi
    read -ra packages <<<"${crossPackages[$library]}"
    (cd "$tree" && apt-get download -qq "${packages[@]/%/:$arch}" >/dev/null)
    for deb in "$tree"/*.deb; do dpkg -x "$deb" "$tree/root"; done
  fi
  "install_$library" "$triplet" "$tree" ||
    { echo "setup.sh: lib$library could not be put into /usr/$triplet" >&2; exit 1; }
done
