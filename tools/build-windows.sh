#!/usr/bin/env bash
# Cross-builds the Windows executable with MinGW-w64: build/windows/morvelan.exe
# and its shaders (build/windows/shaders). Installs the cross compiler when it
# is missing.
#   tools/build-windows.sh           the editor alone
#   tools/build-windows.sh --tests   also the Windows test programs, and Wine,
#                                    which runs them (ctest --test-dir build/windows)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
tests=OFF
for arg in "$@"; do
  case "$arg" in
    --tests) tests=ON ;;
    *) echo "usage: tools/build-windows.sh [--tests]" >&2; exit 2 ;;
  esac
done
if [[ $tests == ON ]]; then
  "$root/tools/setup.sh" --windows --test
else
  "$root/tools/setup.sh" --windows
fi

build="$root/build/windows"
jobs=${MVL_JOBS:-$(nproc)}
# With its tests it is a checking build, where warnings are errors.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/tools/windows-toolchain.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DMVL_BENCH=OFF -DMVL_TESTS=$tests -DMVL_WERROR=$tests >/dev/null
if [[ $tests == ON ]]; then
  cmake --build "$build" -j "$jobs"
else
  cmake --build "$build" -j "$jobs" --target editor_build
fi
