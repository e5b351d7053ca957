#!/usr/bin/env bash
# Builds and runs every test: the optimised build (-O2), the same tests at
# -O3, an AddressSanitizer + UndefinedBehaviorSanitizer build, the software
# arithmetic on x86-64 (soft) and, cross-compiled, the AArch64 build under
# qemu-user; then whole runs of the x87, soft and AArch64 builds compared
# byte for byte. The -O2 build takes the hardening flags a Debian package
# build gets (dpkg-buildflags with every hardening feature), so it must build
# clean with them too.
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
# One preset: configure (with any further cache settings given), build, test.
runPreset() {
  local preset=$1
  shift
  echo "== $preset"
  cmake --preset "$preset" "$@" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
}

runPreset default "${distribution_flags[@]}"
runPreset o3
runPreset asan

# The AArch64 build needs the cross compiler and qemu-user; without them
# (outside CI) it is left out with a line saying so.
presets=(soft)
if command -v aarch64-linux-gnu-g++ >/dev/null 2>&1 && command -v qemu-aarch64 >/dev/null 2>&1; then
  presets+=(aarch64)
elif [ "${CI:-}" = true ]; then
  echo "test.sh: g++-aarch64-linux-gnu and qemu-user are needed under CI" >&2
  exit 2
else
  echo "test.sh: no aarch64-linux-gnu-g++ or qemu-aarch64: the AArch64 build is left out" >&2
fi
for preset in "${presets[@]}"; do
  runPreset "$preset"
done
if [ ${#presets[@]} -eq 2 ]; then
  echo "== whole runs of the three builds compared"
  python3 scripts/cross_runs.py
fi
