#!/usr/bin/env bash
# Sets up what the stages need and is missing (scripts/setup.sh installs
# the Debian packages; everything when no stage is named), then builds and
# runs every test: the optimised build (-O2), the same tests
# at -O3, an AddressSanitizer + UndefinedBehaviorSanitizer build, a
# ThreadSanitizer build (the lag engine's threads), the software arithmetic
# on x86-64 (soft), clang-tidy (scripts/tidy.sh); then the cross builds of
# every Debian release architecture, side by side, with their unit tests
# under qemu-user; then whole runs of every build compared byte for byte
# (scripts/cross_runs.py); last the Debian source package
# (scripts/source-package.sh), lintian, autopkgtest and its reproducibility. The -O2 build takes
# the hardening flags a Debian package build gets (dpkg-buildflags with every hardening feature), so it
# must build clean with them too.
#
# Usage: scripts/test.sh [STAGE...]
#   Without a stage, every stage in the order above. A stage is a preset
#   (default, o3, asan, tsan, soft: its build and its tests), tidy, cross (the
#   cross builds, their tests and the whole-run comparison) or one cross
#   architecture (a preset of cmake/cross-architectures.txt, aarch64, armel,
#   ...: its build and its tests), or debian (the source package, lintian,
#   the package's contents, autopkgtest and a second build with the same
#   bytes).
#
# Below, in this order: the stages and what they share (the set-up, the
# jobs, ccache, the hardening flags); the timing of each step; the cross
# builds side by side; the Debian package; each stage's steps; the run of
# the stages asked for.
#
# The jobs follow the processors this process may run on (nproc honours
# taskset). With ccache installed every compiler call goes through it, the
# builds of the tests too (CMAKE_CXX_COMPILER_LAUNCHER); its cache is the
# user's (~/.cache/ccache), outside the source tree, so a second run on the
# same machine reuses it. The wall and processor time of each step is shown
# at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

# ---- The stages, and what they share ------------------------------------
# The cross architectures are the presets of cmake/cross-architectures.txt,
# in its order, and in the order their tests start (its last column).
presets=(default o3 asan tsan soft)
mapfile -t cross < <(awk '!/^#/ && NF { print $1 }' cmake/cross-architectures.txt)
mapfile -t slowestFirst < <(awk '!/^#/ && NF { print $6, $1 }' cmake/cross-architectures.txt | sort -n | cut -d' ' -f2)
all=("${presets[@]}" tidy cross debian)
asked=("$@")
if [ $# -eq 0 ]; then
  set -- "${all[@]}"
fi
for stage in "$@"; do
  case " ${all[*]} ${cross[*]} " in
    *" $stage "*) ;;
    *) echo "test.sh: no stage '$stage'; the stages: ${all[*]} ${cross[*]}" >&2; exit 2 ;;
  esac
done

bash scripts/setup.sh "${asked[@]}"

jobs=$(nproc 2>/dev/null || echo 2)
if [ -z "${CMAKE_CXX_COMPILER_LAUNCHER:-}" ] && command -v ccache >/dev/null 2>&1; then
  export CMAKE_CXX_COMPILER_LAUNCHER=ccache CMAKE_C_COMPILER_LAUNCHER=ccache
  # The copies of the sources that the build tests make elsewhere share the
  # cache too; the debugging information keeps its own folder's names.
  # The depend mode takes the included files from the compiler's own list
  # (-MD) instead of running the preprocessor once more for each miss.
  export CCACHE_BASEDIR=/ CCACHE_NOHASHDIR=1 CCACHE_DEPEND=1
  ccache --zero-stats >/dev/null
fi
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
distribution_flags=(
  "-DCMAKE_CXX_FLAGS=$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
  "-DCMAKE_EXE_LINKER_FLAGS=$(dpkg-buildflags --get LDFLAGS)")

# ---- Timing -------------------------------------------------------------
# timed LABEL COMMAND...: runs the command, and notes its wall time and the
# processor time of every process it waited for.
times=()
childTicks() { local stat; read -ra stat </proc/$$/stat; echo $((stat[15] + stat[16])); }
timed() {
  local label=$1
  shift
  local start=$EPOCHREALTIME ticks status=0
  ticks=$(childTicks)
  "$@" || status=$?
  local wall cpu
  wall=$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.0f", b - a }')
  cpu=$(( ($(childTicks) - ticks) / $(getconf CLK_TCK) ))
  times+=("$(printf '%-26s %6s s %7s s' "$label" "$wall" "$cpu")")
  return $status
}
showTimes() {
  [ ${#times[@]} -eq 0 ] && return
  printf '== times (%s processors)\n%-26s %8s %9s\n' "$jobs" step wall "cpu"
  printf '%s\n' "${times[@]}"
  if command -v ccache >/dev/null 2>&1 && [ -n "${CMAKE_CXX_COMPILER_LAUNCHER:-}" ]; then
    ccache --show-stats 2>/dev/null | grep -E '^(Cacheable calls|  Hits|  Misses)' || true
  fi
}
trap showTimes EXIT

# ---- The cross builds side by side --------------------------------------
# The cross builds, then their unit tests under qemu-user (i386 on the
# processor itself), as many architectures at once as there are processors
# (every test then has a processor of its own, so an emulated one keeps
# well within its time limit), each on a share of them; the tests of the
# slowest architectures start first, so that the last to end is a fast one.
# On i386 the sweep of the software arithmetic, on the portable 128-bit
# integers there, against the processor's x87 unit runs 10^7 operand pairs
# per operation. Each writes its log to build-<arch>/test.sh.log, shown when
# it fails.
inParallel() {   # inParallel WHAT ARCH...: runs "step_WHAT ARCH" for each, $lanes at once, waits for all
  local what=$1
  shift
  local arch started=0 failed=()
  for arch in "$@"; do
    if [ $started -ge "$lanes" ]; then
      wait -n || true   # one has ended; each leaves its status in a file
    fi
    mkdir -p "build-$arch"
    rm -f "build-$arch/test.sh.status"
    {
      status=0
      "step_$what" "$arch" >"build-$arch/test.sh.log" 2>&1 || status=$?
      echo "$status" >"build-$arch/test.sh.status"
    } &
    started=$((started + 1))
  done
  wait
  for arch in "$@"; do
    [ "$(cat "build-$arch/test.sh.status" 2>/dev/null)" = 0 ] || failed+=("$arch")
  done
  for arch in "${failed[@]}"; do
    echo "test.sh: $what of $arch failed:" >&2
    tail -n 60 "build-$arch/test.sh.log" >&2
  done
  [ ${#failed[@]} -eq 0 ]
}
step_build() { cmake --preset "$1" >/dev/null && cmake --build --preset "$1" -j "$share"; }
step_test() { ctest --preset "$1" -j "$share"; }
runCross() {   # runCross ARCH...
  local arch ordered=()
  for arch in "${slowestFirst[@]}"; do
    [[ " $* " == *" $arch "* ]] && ordered+=("$arch")
  done
  lanes=$(( $# < jobs ? $# : jobs ))
  share=$(( (jobs + lanes - 1) / lanes ))
  echo "== cross builds: $*"
  timed "cross builds" inParallel build "$@"
  echo "== unit tests under qemu-user: ${ordered[*]}"
  timed "cross tests" inParallel test "${ordered[@]}"
  for arch in "$@"; do
    echo "$arch: $(grep -E 'tests passed|tests failed' "build-$arch/test.sh.log" | tail -1)"
  done
}

# ---- The Debian package -------------------------------------------------
# scripts/source-package.sh builds the source package and the binary ones
# from HEAD, without the unit tests (nocheck, as an option and a profile:
# they ran in the default build), and without ccache, so that the package
# is built as a distribution builds it;
# lintian must find nothing on them that is not overridden with a reason;
# the install test checks the package against the same build's cmake
# --install; and, as root, autopkgtest runs the installed programs (the null
# runner installs the package on this machine: it is removed again after,
# unless it was installed before). Then the package is built once more, in
# another folder (build-deb-again), and every file of the source package
# and every binary package must have the same bytes as the first build's.
# That second build goes through ccache (when there is one) with the build
# folder in the hash: its compiles are reused from the last run in that
# same folder, never taken from the first build's folder, where a path
# written into an object would be found again and so go unseen.
# (Called through timed, where a failing command does not end the shell: each
# says so itself.)
debianPackage() {
  echo "== Debian package"
  local packages changes deb status installed_before
  packages=$(env -u CMAKE_CXX_COMPILER_LAUNCHER -u CMAKE_C_COMPILER_LAUNCHER \
    DEB_BUILD_OPTIONS="nocheck parallel=$jobs" DEB_BUILD_PROFILES=nocheck scripts/source-package.sh --out build-deb) || return 1
  echo "$packages"
  changes=$(grep '\.changes$' <<<"$packages")
  deb=$(grep '/autocor_[^/]*\.deb$' <<<"$packages")
  grep -q -- '-dbgsym_' <<<"$packages" || { echo "test.sh: no -dbgsym package" >&2; return 1; }
  lintian --pedantic -I -E --fail-on error,warning,info,pedantic "$changes" || return 1
  python3 tests/e2e/install_test.py --build-dir "$(echo build-deb/autocor-*/obj-*)" \
    --version "$(dpkg-parsechangelog -S Version | sed 's/-[^-]*$//')" --deb "$deb" || return 1
  if [ "$(id -u)" -eq 0 ]; then
    installed_before=$(dpkg-query -W -f '${Status}' autocor 2>/dev/null || true)
    status=0
    autopkgtest "$deb" build-deb/autocor-*/ -- null >build-deb/autopkgtest.log 2>&1 || status=$?
    sed -n '/@@@@ summary/,$p' build-deb/autopkgtest.log | grep -E 'PASS|FAIL|SKIP' || true
    [ "$installed_before" = "install ok installed" ] || dpkg -r autocor >/dev/null
    [ $status -eq 0 ] || { tail -n 60 build-deb/autopkgtest.log >&2; return 1; }
  else
    echo "test.sh: autopkgtest skipped: its null runner installs the package, which needs root"
  fi
}
debianReproduced() {
  echo "== Debian package built again in another folder: the same bytes"
  local again=build-deb-again file differ=() cache=()
  if [ -n "${CMAKE_CXX_COMPILER_LAUNCHER:-}" ] && command -v ccache >/dev/null 2>&1; then
    # debhelper gives the build a HOME of its own: the user's cache by name.
    cache=(CCACHE_DIR="$(ccache -k cache_dir)" CCACHE_HASHDIR=1)
  fi
  env -u CCACHE_BASEDIR -u CCACHE_NOHASHDIR "${cache[@]}" \
    DEB_BUILD_OPTIONS="nocheck parallel=$jobs" DEB_BUILD_PROFILES=nocheck \
    scripts/source-package.sh --out "$again" >/dev/null || return 1
  for file in build-deb/*.deb build-deb/*.dsc build-deb/*.orig.tar.* build-deb/*.debian.tar.*; do
    cmp -s "$file" "$again/${file##*/}" || differ+=("${file##*/}")
  done
  if [ ${#differ[@]} -gt 0 ]; then
    echo "test.sh: the package is not reproducible: these differ between build-deb/ and $again/: ${differ[*]}" >&2
    return 1
  fi
  echo "the same bytes: $(cd build-deb && echo *.deb *.dsc *.orig.tar.* *.debian.tar.*)"
}

# ---- The stages' steps --------------------------------------------------
# One preset: configure (with any further cache settings given), build, test.
runPreset() {
  local preset=$1
  shift
  echo "== $preset"
  timed "$preset configure" cmake --preset "$preset" "$@" >/dev/null
  timed "$preset build" cmake --build --preset "$preset" -j "$jobs"
  timed "$preset tests" ctest --preset "$preset" -j "$jobs"
}

# The x87 build's program, which the whole runs are compared with: built
# here when the default stage did not run.
needX87() {
  if [ ! -x build/autocor ]; then
    cmake --preset default "${distribution_flags[@]}" >/dev/null
    cmake --build --preset default -j "$jobs" --target autocor
  fi
}

stage_default() { runPreset default "${distribution_flags[@]}"; }
stage_tsan() {
  runPreset tsan
  # The program's whole runs (the largest series among them, on the
  # lag engine's threads) under ThreadSanitizer, which makes a race end
  # the run with a status of its own, against the x87 build's.
  needX87
  timed "tsan whole runs" env TSAN_OPTIONS="halt_on_error=1" python3 scripts/cross_runs.py x87 tsan
}
stage_tidy() {
  echo "== tidy"
  timed tidy bash scripts/tidy.sh
}
stage_debian() {
  timed "Debian package" debianPackage
  timed "Debian package again" debianReproduced
}
stage_cross() {
  runCross "${cross[@]}"
  # Every build takes part in the whole-run comparison, against the
  # x87 build.
  needX87
  local builds=(x87)
  [ -x build-soft/autocor ] && builds+=(soft)
  echo "== whole runs of every build compared: ${builds[*]} ${cross[*]}"
  timed "cross_runs.py" python3 scripts/cross_runs.py "${builds[@]}" "${cross[@]}"
}

# ---- The run ------------------------------------------------------------
for stage in "$@"; do
  if declare -F "stage_$stage" >/dev/null; then
    "stage_$stage"
  elif [[ " ${cross[*]} " == *" $stage "* ]]; then
    runCross "$stage"
  else
    runPreset "$stage"
  fi
done
