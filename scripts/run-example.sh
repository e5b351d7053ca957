#!/usr/bin/env bash
# Builds autocor alone (no tests, so no test library is needed) and runs it
# in this terminal on the example series in examples/autocor.dat (64 points:
# type 64 at the "? " prompt). The run works in a temporary directory, so
# nothing is left in the source tree; its "autograf.dat" is shown when the
# program ends.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cmake -S "$root" -B "$root/build-example" -G Ninja -DBUILD_TESTING=OFF >/dev/null
cmake --build "$root/build-example" --target autocor >/dev/null
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp "$root/examples/autocor.dat" "$work/"
status=0
(cd "$work" && "$root/build-example/autocor") || status=$?
echo
echo "autocor ended with exit status $status."
if [ -f "$work/autograf.dat" ]; then
  echo "autograf.dat (lag, coefficient):"
  tr -d '\r' < "$work/autograf.dat"
fi
exit "$status"
