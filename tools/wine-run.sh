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
wine=""
for candidate in wine64 /usr/lib/wine/wine64 wine; do
  if command -v "$candidate" >/dev/null; then wine=$candidate; break; fi
done
if [[ -z "$wine" ]]; then
  echo "wine-run: Wine is not installed (tools/setup.sh --windows --test)" >&2
  exit 2
fi
if [[ "${MVL_WINE_STARTED_CHECK:-}" != 1 ]]; then exec "$wine" "$@"; fi

# A test program makes the file MVL_WINE_STARTED names as it starts. Wine on
# a busy machine has now and then ended a test at once with a failure and no
# output, before the program ran: only then is it started again, so a
# program that ran is never run twice.
marks=$(mktemp -d)
trap 'rm -rf "$marks"' EXIT
export MVL_WINE_STARTED="Z:$marks/started"
for try in 1 2 3; do
  status=0
  "$wine" "$@" || status=$?
  if [[ $status -eq 0 || -e "$marks/started" || $try -eq 3 ]]; then exit "$status"; fi
  echo "wine-run: Wine ended with status $status before $1 started; starting it again" >&2
done
