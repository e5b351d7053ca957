#!/usr/bin/env bash
# Builds every libFuzzer target of fuzz/ with clang (the preset fuzz, in
# build-fuzz), and runs them all at once, each for a bounded time from its
# committed corpus. New inputs go to a scratch folder in the build, never
# into the corpus. Fails when a target reports a finding (its input is kept
# under build-fuzz/fuzz/artifacts/).
#
# Usage: scripts/fuzz.sh [seconds per target, default 60]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
case "$seconds" in
  ''|*[!0-9]*) echo "fuzz.sh: the time must be a whole number of seconds, not '$seconds'" >&2; exit 2 ;;
esac
if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz.sh: clang++ (with libFuzzer) is needed and was not found" >&2
  exit 2
fi

build=build-fuzz   # the binary folder of the preset
if [ -z "${CMAKE_CXX_COMPILER_LAUNCHER:-}" ] && command -v ccache >/dev/null 2>&1; then
  export CMAKE_CXX_COMPILER_LAUNCHER=ccache CCACHE_DEPEND=1   # as scripts/test.sh does
fi
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

mapfile -t targets < "$build/fuzz/fuzz_targets.txt"
if [ ${#targets[@]} -eq 0 ]; then
  echo "fuzz.sh: no fuzz target is listed" >&2
  exit 2
fi

# The targets run side by side, as many at once as there are processors for
# this process (nproc honours taskset), each for the full time on a core of
# its own: with fewer processors than targets the pass takes longer, and
# every target still gets its time.
fuzzOne() {
  local name=$1
  local corpus="fuzz/corpus/$name"
  local work="$build/fuzz/work/$name"
  local artifacts="$build/fuzz/artifacts/$name"
  mkdir -p "$work" "$artifacts"
  local args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
              -artifact_prefix="$artifacts/")
  if [ -f "fuzz/$name.dict" ]; then args+=(-dict="fuzz/$name.dict"); fi
  if [ ! -d "$corpus" ]; then
    echo "fuzz.sh: $name has no corpus folder $corpus" >&2
    return 1
  fi
  "$build/fuzz/fuzz_$name" "${args[@]}" "$work" "$corpus" 2> "$build/fuzz/$name.log"
}

jobs=$(nproc 2>/dev/null || echo 2)
echo "== ${#targets[@]} targets, $jobs at once, $seconds s each: ${targets[*]}"
# Each target leaves its status in a file, read once all have ended.
for i in "${!targets[@]}"; do
  if [ "$i" -ge "$jobs" ]; then
    wait -n || true   # one has ended
  fi
  name=${targets[$i]}
  rm -f "$build/fuzz/$name.status"
  { status=0; fuzzOne "$name" || status=$?; echo "$status" > "$build/fuzz/$name.status"; } &
done
wait
failed=()
for name in "${targets[@]}"; do
  if [ "$(cat "$build/fuzz/$name.status" 2>/dev/null)" = 0 ]; then
    echo "== $name"
    grep -E '^stat::(number_of_executed_units|new_units_added)' "$build/fuzz/$name.log" || true
  else
    echo "== $name: finding" >&2
    [ -f "$build/fuzz/$name.log" ] && tail -n 60 "$build/fuzz/$name.log" >&2
    failed+=("$name")
  fi
done

if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzz.sh: findings in: ${failed[*]} (their inputs under $build/fuzz/artifacts/)" >&2
  exit 1
fi
echo "fuzz.sh: ${#targets[@]} targets, no finding"
