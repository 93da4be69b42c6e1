#!/usr/bin/env bash
# Builds the default flavour (optimised, with debug info) and starts the editor.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/tools/setup.sh"

build="$root/build/release"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)"

editor="$build/editor/morvelan"
if [[ ! -x "$editor" ]]; then
  echo "everything is built; the editor itself is not built yet"
  exit 0
fi
export MVL_SHADER_DIR="${MVL_SHADER_DIR:-$build/shaders}"
exec "$editor" "$@"
