#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan+UBSan) and runs each for a while.
#   tools/fuzz.sh [-j N] [-B folder] [seconds per target, default 60] [target names...]
# The build, the corpora, the logs and every crash, timeout, OOM and slow-unit
# file live in the build folder, outside the source tree: the folder given
# with -B (or MVL_FUZZ_BUILD), else one of this checkout's own under the
# system's temporary folder. -j N runs N targets at once (default 1). Each
# target starts from its seed corpus (written by fuzz_seeds) and keeps what it
# finds in its own corpus; an input that takes over 10 s or 2 GiB is a
# finding. The readers whose faults need size (SVG, layout text, glTF, packs)
# get inputs of up to 1 MiB, the rest libFuzzer's own bound.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
parallel=1
build=${MVL_FUZZ_BUILD:-}
while [[ $# -gt 0 ]]; do
  case "$1" in
    -j) parallel=${2:?"-j needs a count"}; shift 2 ;;
    -B) build=${2:?"-B needs a folder"}; shift 2 ;;
    *) break ;;
  esac
done
seconds=${1:-60}
shift || true
if [[ -z "$build" ]]; then
  build="${TMPDIR:-/tmp}/mvl-fuzz-$(id -u)-$(printf '%s' "$root" | cksum | cut -d' ' -f1)"
fi
case "$(realpath -m "$build")/" in
  "$root"/*) echo "fuzz: the build folder must lie outside the source tree ($root)" >&2; exit 2 ;;
esac
"$root/tools/setup.sh" --fuzz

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
cmake --build "$build" -j "${MVL_JOBS:-$(nproc)}" --target "${targets[@]}" fuzz_seeds
rm -rf "$build/seeds"
"$build/fuzz-bin/fuzz_seeds" "$build/seeds"

# Readers whose faults need inputs larger than libFuzzer's default 4 KiB.
max_len_of() {
  case "$1" in
    fuzz_svg | fuzz_dock_text | fuzz_gltf | fuzz_vyn_pack) echo "-max_len=1048576" ;;
    *) echo "" ;;
  esac
}

# One target: its log goes to <build>/logs/<target>.log; the result is the
# fuzzer's exit status.
run_one() {
  local t=$1
  local corpus="$build/corpus/$t" artifacts="$build/artifacts/$t/" seeds=() len
  mkdir -p "$corpus" "$artifacts" "$build/logs"
  if [[ -d "$build/seeds/$t" ]]; then seeds=("$build/seeds/$t"); fi
  len=$(max_len_of "$t")
  "$build/fuzz-bin/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    ${len:+"$len"} -artifact_prefix="$artifacts" "$corpus" "${seeds[@]}" >"$build/logs/$t.log" 2>&1
}

# What one run's own log says: its executions and coverage, and whether it
# ended by itself after the time given. A run passes only when its status is
# 0, its log says it is done and it left no artifact.
summary_of() {
  local t=$1 log="$build/logs/$t.log" runs cov
  runs=$(grep -E '^stat::number_of_executed_units:' "$log" | tail -1 | awk '{print $2}')
  cov=$(grep -oE 'cov: [0-9]+ ft: [0-9]+' "$log" | tail -1)
  echo "executions ${runs:-?}, ${cov:-no coverage line}"
}

status=0
running=()
names=()
finish_oldest() {
  local pid=${running[0]} t=${names[0]} code=0 found
  running=("${running[@]:1}")
  names=("${names[@]:1}")
  wait "$pid" || code=$?
  found=$(find "$build/artifacts/$t" -type f 2>/dev/null | head -1)
  if [[ $code -eq 0 && -z "$found" ]] && grep -qE '^Done [0-9]+ runs|DONE' "$build/logs/$t.log"; then
    echo "fuzz: $t passed: $(summary_of "$t")"
  else
    echo "fuzz: $t FAILED (exit $code; $(summary_of "$t"); log: $build/logs/$t.log${found:+; artifact: $found})"
    status=1
  fi
}
for t in "${targets[@]}"; do
  while [[ ${#running[@]} -ge $parallel ]]; do finish_oldest; done
  echo "fuzz: $t for ${seconds}s"
  rm -rf "$build/artifacts/$t"
  run_one "$t" &
  running+=($!)
  names+=("$t")
done
while [[ ${#running[@]} -gt 0 ]]; do finish_oldest; done
exit $status
