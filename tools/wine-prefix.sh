#!/usr/bin/env bash
# The Windows build's private Wine prefix, for its tests:
#   tools/wine-prefix.sh start <prefix>   makes it on first use (slow: a
#                                         minute at most), then keeps one
#                                         Wine server running for the tests
#   tools/wine-prefix.sh stop <prefix>    ends that server (wineserver -k)
# Nothing outside the prefix is touched: no menu entries, no Mono or Gecko.
set -euo pipefail
what=${1:-}
prefix=${2:-}
if [[ -z "$prefix" || ( "$what" != start && "$what" != stop ) ]]; then
  echo "usage: tools/wine-prefix.sh start|stop <prefix>" >&2
  exit 2
fi
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe="
server=$(command -v wineserver || echo /usr/lib/wine/wineserver)
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)

if [[ "$what" == stop ]]; then
  "$server" -k 2>/dev/null || true
  exit 0
fi

mkdir -p "$(dirname "$prefix")"
if [[ ! -e "$prefix/.morvelan-ready" ]]; then
  rm -rf "$prefix"
  "$wine" wineboot -i >/dev/null 2>&1
  "$server" -w
  touch "$prefix/.morvelan-ready"
fi
# One server for the whole run: every test's Wine finds it already up. It
# runs on by itself, and so do the services the first program starts (the
# device manager, the desktop): they start here with their output going
# nowhere, or a test's would stay open in them and its runner wait for ever.
"$server" -p </dev/null >/dev/null 2>&1 || true  # already running: that one serves
"$wine" cmd /c exit </dev/null >/dev/null 2>&1 || true
