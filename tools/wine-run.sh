#!/usr/bin/env bash
# Runs one Windows program of the Windows build under Wine: CMake's emulator
# for that build, so CTest starts every test through it. The prefix is the
# build's own (WINEPREFIX, which the tests' environment sets). By hand, from
# any folder, the editor itself (it finds the shaders beside it):
#   WINEPREFIX=/path/to/build/windows/wine-prefix tools/wine-run.sh build/windows/morvelan.exe
# The prefix is made by the first test run, or by
#   tools/wine-prefix.sh start build/windows/wine-prefix
set -euo pipefail
if [[ -z "${WINEPREFIX:-}" ]]; then
  echo "wine-run: set WINEPREFIX (the Windows build's prefix is build/windows/wine-prefix)" >&2
  exit 2
fi
export WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko installers, no menu entries in the user's desktop.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree=;mshtml=;winemenubuilder.exe=}
for wine in wine64 /usr/lib/wine/wine64 wine; do
  if command -v "$wine" >/dev/null; then exec "$wine" "$@"; fi
done
echo "wine-run: Wine is not installed (tools/setup.sh --windows --test)" >&2
exit 2
