#!/usr/bin/env bash
# Sets up what is missing (scripts/setup.sh installs the Debian packages),
# then builds and runs every test: the optimised build (-O2), the same tests
# at -O3, an AddressSanitizer + UndefinedBehaviorSanitizer build, the
# software arithmetic on x86-64 (soft); then the cross builds of every
# Debian release architecture, side by side, with their unit tests under
# qemu-user; then whole runs of every build compared byte for byte
# (scripts/cross_runs.py). The -O2 build takes the hardening flags a Debian
# package build gets (dpkg-buildflags with every hardening feature), so it
# must build clean with them too.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

jobs=$(nproc 2>/dev/null || echo 2)
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
distribution_flags=(
  "-DCMAKE_CXX_FLAGS=$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
  "-DCMAKE_EXE_LINKER_FLAGS=$(dpkg-buildflags --get LDFLAGS)")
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
runPreset soft

# The cross builds, all at once, each on a share of the cores; then their
# unit tests under qemu-user (i386 on the processor itself), side by side
# too (qemu runs each test several times slower). On i386 the sweep of the
# software arithmetic, on the portable 128-bit integers there, against the
# processor's x87 unit runs 10^7 operand pairs per operation. Every build
# then takes part in the whole-run comparison. Each writes its log to build-<arch>/test.sh.log, shown when it
# fails.
cross=(aarch64 armel armhf i386 mips64el ppc64el riscv64 s390x)
tested=("${cross[@]}")
share=$(( (jobs + ${#cross[@]} - 1) / ${#cross[@]} ))
inParallel() {   # inParallel WHAT ARCH...: runs "step_WHAT ARCH" for each, waits for all
  local what=$1
  shift
  local -A running=()
  local arch failed=()
  for arch in "$@"; do
    mkdir -p "build-$arch"
    "step_$what" "$arch" >"build-$arch/test.sh.log" 2>&1 &
    running[$arch]=$!
  done
  for arch in "$@"; do
    wait "${running[$arch]}" || failed+=("$arch")
  done
  for arch in "${failed[@]}"; do
    echo "test.sh: $what of $arch failed:" >&2
    tail -n 60 "build-$arch/test.sh.log" >&2
  done
  [ ${#failed[@]} -eq 0 ]
}
step_build() { cmake --preset "$1" >/dev/null && cmake --build --preset "$1" -j "$share"; }
step_test() { ctest --preset "$1" -j "$share"; }
echo "== cross builds: ${cross[*]}"
inParallel build "${cross[@]}"
echo "== unit tests under qemu-user: ${tested[*]}"
inParallel test "${tested[@]}"
for arch in "${tested[@]}"; do
  echo "$arch: $(grep -E 'tests passed|tests failed' "build-$arch/test.sh.log" | tail -1)"
done

echo "== whole runs of every build compared"
python3 scripts/cross_runs.py x87 soft "${cross[@]}"

# ---- The Debian package -------------------------------------------------
# scripts/source-package.sh builds the source package and the binary ones
# from HEAD, without the unit tests (nocheck, as an option and a profile:
# they ran above, in the default build);
# lintian must find nothing on them that is not overridden with a reason;
# the install test checks the package against the same build's cmake
# --install; and, as root, autopkgtest runs the installed programs (the null
# runner installs the package on this machine: it is removed again after,
# unless it was installed before).
echo "== Debian package"
packages=$(DEB_BUILD_OPTIONS="nocheck parallel=$jobs" DEB_BUILD_PROFILES=nocheck scripts/source-package.sh --out build-deb)
echo "$packages"
changes=$(grep '\.changes$' <<<"$packages")
deb=$(grep '/autocor_[^/]*\.deb$' <<<"$packages")
grep -q -- '-dbgsym_' <<<"$packages" || { echo "test.sh: no -dbgsym package" >&2; exit 1; }
lintian --pedantic -I -E --fail-on error,warning,info,pedantic "$changes"
python3 tests/e2e/install_test.py --build-dir "$(echo build-deb/autocor-*/obj-*)" \
  --version "$(dpkg-parsechangelog -S Version | sed 's/-[^-]*$//')" --deb "$deb"
if [ "$(id -u)" -eq 0 ]; then
  installed_before=$(dpkg-query -W -f '${Status}' autocor 2>/dev/null || true)
  status=0
  autopkgtest "$deb" build-deb/autocor-*/ -- null >build-deb/autopkgtest.log 2>&1 || status=$?
  sed -n '/@@@@ summary/,$p' build-deb/autopkgtest.log | grep -E 'PASS|FAIL|SKIP' || true
  [ "$installed_before" = "install ok installed" ] || dpkg -r autocor >/dev/null
  [ $status -eq 0 ] || { tail -n 60 build-deb/autopkgtest.log >&2; exit 1; }
else
  echo "test.sh: autopkgtest skipped: its null runner installs the package, which needs root"
fi
