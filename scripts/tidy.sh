#!/usr/bin/env bash
# clang-tidy on the program's sources (every layer, not the tests), with the
# checks of .clang-tidy; any finding fails. It reads the compile commands of
# the default preset's build (build/), configured here when it is not.
#
# Usage: scripts/tidy.sh [FILE...]   (by default every source of the layers)
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v run-clang-tidy >/dev/null 2>&1; then
  echo "tidy.sh: run-clang-tidy (Debian's clang-tidy) is needed and was not found" >&2
  exit 2
fi
if [ ! -f build/compile_commands.json ]; then
  cmake --preset default >/dev/null
fi
jobs=$(nproc 2>/dev/null || echo 2)
if [ $# -eq 0 ]; then
  set -- "^$PWD/(runtime|host|number_text|data_files|dialogue|analysis|program|plot)/"
fi
run-clang-tidy -p build -j "$jobs" -quiet "$@"
