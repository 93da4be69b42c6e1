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

# Windows the window manager does not manage (see below), for the tests
# alone: the prefix is also the one a person starts the editor in by hand.
x11_key='HKCU\Software\Wine\X11 Driver'

if [[ "$what" == stop ]]; then
  "$wine" reg delete "$x11_key" /v Managed /f </dev/null >/dev/null 2>&1 || true
  "$server" -k 2>/dev/null || true
  exit 0
fi

mkdir -p "$(dirname "$prefix")"
# Making a prefix has failed now and then on a busy machine after a few
# seconds, with nothing to show why: each try's output is kept beside the
# prefix, a failed try is cleared away and made again, and after the last one
# its output and the disk's room are printed for whoever reads the test log.
log="$prefix.log"
make_prefix() {
  "$server" -k >/dev/null 2>&1 || true
  rm -rf "$prefix"
  WINEDEBUG=err+all "$wine" wineboot -i >>"$log" 2>&1 </dev/null || return 1
  "$server" -w >>"$log" 2>&1 || return 1
  [[ -d "$prefix/drive_c/windows/system32" ]] || { echo "no system32 in the new prefix" >>"$log"; return 1; }
}
if [[ ! -e "$prefix/.morvelan-ready" ]]; then
  : >"$log"
  made=0
  for try in 1 2 3; do
    echo "== try $try: $(date)" >>"$log"
    rc=0
    make_prefix || rc=$?
    if [[ $rc -eq 0 ]]; then made=1; break; fi
    echo "== try $try failed (status $rc)" >>"$log"
    sleep "$try"
  done
  if [[ $made -ne 1 ]]; then
    echo "wine-prefix: could not make $prefix; the Wine output of each try:" >&2
    tail -n 60 "$log" >&2
    df -h "$(dirname "$prefix")" >&2 || true
    exit 1
  fi
  touch "$prefix/.morvelan-ready"
fi
# One server for the whole run: every test's Wine finds it already up. It
# runs on by itself, and so do the services the first program starts (the
# device manager, the desktop): they start here with their output going
# nowhere, or a test's would stay open in them and its runner wait for ever.
"$server" -p </dev/null >/dev/null 2>&1 || true  # already running: that one serves
# The test display has no window manager, and Wine waits two seconds for one
# to take each window it maps or unmaps; windows it places and focuses
# itself open and close at once. Set before any test program starts, as
# each reads it when it starts.
"$wine" reg add "$x11_key" /v Managed /d N /f </dev/null >/dev/null 2>&1 || true
"$wine" cmd /c exit </dev/null >/dev/null 2>&1 || true
