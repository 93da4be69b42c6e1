#!/usr/bin/env bash
# Builds the editor in the default flavour (optimised, with debug info): its
# target and shaders only, not the tests or benchmarks, with only the
# packages building needs; then starts it.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/tools/setup.sh"

build="$root/build/release"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMVL_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target editor_build

editor="$build/editor/morvelan"
if [[ ! -x "$editor" ]]; then
  echo "what exists of the editor is built; the editor itself is not built yet"
  exit 0
fi
export MVL_SHADER_DIR="${MVL_SHADER_DIR:-$build/shaders}"
exec "$editor" "$@"
