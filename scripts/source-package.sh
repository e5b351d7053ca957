#!/usr/bin/env bash
# Builds the Debian source package and the binary packages of one commit, as
# a Debian maintainer would: the upstream tarball made from the commit
# without debian/ (git archive, named autocor_VERSION.orig.tar.gz), unpacked
# in the output folder as a clean tree with the commit's debian/ beside it,
# its build dependencies checked (dpkg-checkbuilddeps: only what
# debian/control declares), then dpkg-buildpackage -us -uc there. It prints
# the paths of the .dsc, the .changes and the .deb files.
#
# Usage: scripts/source-package.sh [--out DIR] [COMMIT]
#   --out DIR  where the tree and the packages go (default: build-deb in the
#              repository); emptied first, and so it must be empty or one
#              that this script made
#   COMMIT     what is packaged (default: HEAD); changes not committed are
#              not part of it
# DEB_BUILD_OPTIONS is passed on (nocheck leaves the unit tests out, and
# parallel=N sets the jobs of the build and the tests).
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
out=$repo/build-deb
commit=HEAD
while [ $# -gt 0 ]; do
  case $1 in
    --out) out=$2; shift 2 ;;
    --out=*) out=${1#--out=}; shift ;;
    -h|--help) sed -n '2,/^set -e/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    -*) echo "source-package.sh: unknown option $1" >&2; exit 2 ;;
    *) commit=$1; shift ;;
  esac
done
commit=$(git -C "$repo" rev-parse --verify "$commit^{commit}")

# The versions: the package's from the commit's debian/changelog, upstream's
# the part before the Debian revision.
changelog=$(mktemp)
trap 'rm -f "$changelog"' EXIT
git -C "$repo" show "$commit:debian/changelog" >"$changelog"
source=$(dpkg-parsechangelog -l "$changelog" -S Source)
version=$(dpkg-parsechangelog -l "$changelog" -S Version)
upstream=${version#*:}
upstream=${upstream%-*}

# A fresh output folder, marked as this script's so that it may empty it
# the next time.
marker=.source-package
if [ -e "$out" ] && [ -n "$(ls -A "$out")" ] && [ ! -e "$out/$marker" ]; then
  echo "source-package.sh: $out is not empty and not made by this script: not touched" >&2
  exit 2
fi
rm -rf "$out"
mkdir -p "$out"
out=$(cd "$out" && pwd)
touch "$out/$marker"

# The upstream tarball: the commit without debian/, its files dated by the
# commit, compressed without a name or time (gzip -n), so the same commit
# gives the same bytes.
orig=$out/${source}_$upstream.orig.tar.gz
git -C "$repo" archive --format=tar --prefix="$source-$upstream/" "$commit" -- . ':(exclude)debian' \
  | gzip -9 -n >"$orig"
tree=$out/$source-$upstream
tar -xzf "$orig" -C "$out"
git -C "$repo" archive --format=tar "$commit" debian | tar -x -C "$tree"

cd "$tree"
dpkg-checkbuilddeps
dpkg-buildpackage -us -uc >"$out/build.log" 2>&1 || {
  tail -n 80 "$out/build.log" >&2
  echo "source-package.sh: dpkg-buildpackage failed; the whole log: $out/build.log" >&2
  exit 1
}

arch=$(dpkg-architecture -qDEB_HOST_ARCH)
shopt -s nullglob
files=("$out/${source}_${version#*:}.dsc" "$out/${source}_${version#*:}_$arch.changes" "$out"/*.deb)
for file in "${files[@]}"; do
  [ -f "$file" ] || { echo "source-package.sh: $file was not made" >&2; exit 1; }
  echo "$file"
done
