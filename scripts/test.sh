#!/usr/bin/env bash
# Builds and runs every test: the optimised build (-O2), the same tests at
# -O3, and an AddressSanitizer + UndefinedBehaviorSanitizer build. The -O2
# build takes the hardening flags a Debian package build gets (dpkg-buildflags
# with every hardening feature), so it must build clean with them too.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc 2>/dev/null || echo 2)
distribution_flags=()
if command -v dpkg-buildflags >/dev/null 2>&1; then
  export DEB_BUILD_MAINT_OPTIONS=hardening=+all
  distribution_flags=(
    "-DCMAKE_CXX_FLAGS=$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
    "-DCMAKE_EXE_LINKER_FLAGS=$(dpkg-buildflags --get LDFLAGS)")
elif [ "${CI:-}" = true ]; then
  echo "test.sh: dpkg-buildflags (Debian package dpkg-dev) is needed under CI" >&2
  exit 2
fi
for preset in default o3 asan; do
  echo "== $preset"
  flags=()
  [ "$preset" != default ] || flags=("${distribution_flags[@]}")
  cmake --preset "$preset" "${flags[@]}" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done
