#!/usr/bin/env bash
# Installs the Debian packages the build needs, when they are missing.
# Package lists live in tools/deps/*.txt, one per need: what building needs
# always; the lists named *-tests.txt (what only the tests use) with --test;
# fuzz.txt with --fuzz; the lists named windows*.txt (the cross-built Windows
# flavour) with --windows.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

want_fuzz=0
want_tests=0
want_windows=0
for arg in "$@"; do
  case "$arg" in
    --fuzz) want_fuzz=1 ;;
    --test) want_tests=1 ;;
    --windows) want_windows=1 ;;
    *) echo "usage: tools/setup.sh [--test] [--fuzz] [--windows]" >&2; exit 2 ;;
  esac
done

packages=()
for list in "$root"/tools/deps/*.txt; do
  name=$(basename "$list")
  if [[ "$name" == "fuzz.txt" && $want_fuzz -eq 0 ]]; then continue; fi
  if [[ "$name" == windows* && $want_windows -eq 0 ]]; then continue; fi
  if [[ "$name" == *-tests.txt && $want_tests -eq 0 ]]; then continue; fi
  while read -r line; do
    line=${line%%#*}
    for p in $line; do packages+=("$p"); done
  done < "$list"
done

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

sudo=()
if [[ $(id -u) -ne 0 ]]; then sudo=(sudo); fi

# The Windows update tests reach their local servers by the name localhost,
# since Wine's certificate check matches no bare address. Every installed
# Debian names it in /etc/hosts; a bare debootstrap does not.
if [[ $want_windows -eq 1 && $want_tests -eq 1 ]] && ! getent hosts localhost >/dev/null; then
  echo "setup: adding localhost to /etc/hosts"
  echo "127.0.0.1 localhost" | "${sudo[@]}" tee -a /etc/hosts >/dev/null
fi

if [[ ${#missing[@]} -eq 0 ]]; then exit 0; fi

echo "setup: installing ${missing[*]}"
"${sudo[@]}" apt-get update
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
