#!/usr/bin/env bash
# The update suite's local servers for the Windows build's tests, on the host:
# a Windows program under Wine cannot start the host's Python itself.
#   tools/update_servers.sh start <folder>   certificates for localhost (Wine's
#                                            check matches no address), then
#                                            HTTPS, HTTP and untrusted HTTPS
#                                            listeners serving <folder>/www
#   tools/update_servers.sh stop <folder>
# <folder>/ports holds the three ports once they listen.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
what=${1:-}
dir=${2:-}
if [[ -z "$dir" || ( "$what" != start && "$what" != stop ) ]]; then
  echo "usage: tools/update_servers.sh start|stop <folder>" >&2
  exit 2
fi
if [[ "$what" == stop ]]; then
  if [[ -s "$dir/pid" ]]; then kill "$(cat "$dir/pid")" 2>/dev/null || true; fi
  exit 0
fi
if [[ -s "$dir/pid" ]]; then kill "$(cat "$dir/pid")" 2>/dev/null || true; fi
rm -rf "$dir"
mkdir -p "$dir/www/api" "$dir/www/builds" "$dir/run"
for name in good other; do
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "$dir/$name.key" \
    -out "$dir/$name.pem" -days 2 -subj /CN=localhost -addext "subjectAltName=DNS:localhost,IP:127.0.0.1" \
    >>"$dir/openssl.log" 2>&1
done
# Long enough for the whole run; stop ends it sooner.
python3 "$root/tests/update/local_server.py" "$dir/run" "$dir/www" 1800 "$dir/good.pem" "$dir/good.key" - - \
  "$dir/other.pem" "$dir/other.key" </dev/null >"$dir/server.log" 2>&1 &
echo $! >"$dir/pid"
for _ in $(seq 1 1500); do
  if [[ -s "$dir/run/ports" ]]; then
    cp "$dir/run/ports" "$dir/ports"
    exit 0
  fi
  sleep 0.02
done
echo "update_servers: the servers did not come up (see $dir/server.log)" >&2
exit 1
