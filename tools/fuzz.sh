#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan+UBSan) and runs each for a while.
#   tools/fuzz.sh [-j N] [seconds per target, default 60] [target names...]
# -j N runs N targets at once (default 1). Each target starts from its seed
# corpus (written by fuzz_seeds) and keeps what it finds in its own corpus;
# an input that takes over 10 s or 2 GiB is a finding. Crash, timeout, OOM
# and slow-unit files go to build/fuzz/artifacts/<target>/, never the tree.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
parallel=1
if [[ "${1:-}" == "-j" ]]; then
  parallel=${2:?"-j needs a count"}
  shift 2
fi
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
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}" fuzz_seeds
rm -rf "$build/seeds"
"$build/fuzz-bin/fuzz_seeds" "$build/seeds"

# One target: its log goes to build/fuzz/logs/<target>.log; the result is
# the fuzzer's exit status.
run_one() {
  local t=$1
  local corpus="$build/corpus/$t" artifacts="$build/artifacts/$t/" seeds=()
  mkdir -p "$corpus" "$artifacts" "$build/logs"
  if [[ -d "$build/seeds/$t" ]]; then seeds=("$build/seeds/$t"); fi
  "$build/fuzz-bin/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$artifacts" "$corpus" "${seeds[@]}" >"$build/logs/$t.log" 2>&1
}

status=0
running=()
names=()
finish_oldest() {
  local pid=${running[0]} t=${names[0]}
  running=("${running[@]:1}")
  names=("${names[@]:1}")
  if wait "$pid"; then
    echo "fuzz: $t done: $(grep -E '^(stat::number_of_executed_units|cov:)|DONE' "$build/logs/$t.log" | tail -2 | tr '\n' ' ')"
  else
    echo "fuzz: $t FAILED (log: $build/logs/$t.log, artifacts: $build/artifacts/$t/)"
    status=1
  fi
}
for t in "${targets[@]}"; do
  while [[ ${#running[@]} -ge $parallel ]]; do finish_oldest; done
  echo "fuzz: $t for ${seconds}s"
  run_one "$t" &
  running+=($!)
  names+=("$t")
done
while [[ ${#running[@]} -gt 0 ]]; do finish_oldest; done
exit $status
