#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan+UBSan) and runs each for a while.
#   tools/fuzz.sh [seconds per target, default 60] [target names...]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-60}
shift || true
"$root/tools/setup.sh" --fuzz

build="$root/build/fuzz"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMVL_FUZZ=ON >/dev/null
mapfile -t targets < "$build/fuzz-targets.txt"
if [[ $# -gt 0 ]]; then
  picked=()
  for name in "$@"; do picked+=("fuzz_${name#fuzz_}"); done
  targets=("${picked[@]}")
fi
if [[ ${#targets[@]} -eq 0 || -z "${targets[0]}" ]]; then
  echo "fuzz: no targets yet"
  exit 0
fi
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"

status=0
for t in "${targets[@]}"; do
  corpus="$build/corpus/$t"
  mkdir -p "$corpus"
  echo "fuzz: $t for ${seconds}s"
  if ! "$build/fuzz-bin/$t" -max_total_time="$seconds" -print_final_stats=1 "$corpus"; then
    echo "fuzz: $t FAILED"
    status=1
  fi
done
exit $status
