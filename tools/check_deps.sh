#!/usr/bin/env bash
# Keeps the subsystems' dependency direction: a module folder may include only
# its own headers and those of the modules below it.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

declare -A allowed=(
  [platform]="platform"
  [engine]="engine platform"
  [render]="render engine platform"
  [ui]="ui platform"
  [content]="content render engine platform"
  [update]="update content platform"
  [physics]="physics platform"
  [physics/api]="physics/api physics engine platform"
  [editor]="editor update content ui render engine platform"
)

status=0
for module in "${!allowed[@]}"; do
  [[ -d "$module" ]] || continue
  while IFS=: read -r f inc; do
    [[ -n "$f" ]] || continue
    if [[ "$module" == "physics" && "$f" == physics/api/* ]]; then continue; fi
    dir=$(dirname "$inc")
    ok=0
    for a in ${allowed[$module]}; do
      if [[ "$dir" == "$a" || "$dir" == "$a"/* ]]; then ok=1; fi
    done
    if [[ "$module" == "physics" && ( "$dir" == "physics/api" || "$dir" == physics/api/* ) ]]; then ok=0; fi
    if [[ $ok -eq 0 ]]; then
      echo "$f includes \"$inc\": $module may not depend on $dir"
      status=1
    fi
  done < <(grep -rHE --include='*.h' --include='*.cpp' --include='*.c' \
             '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]+/[^"]+"' "$module" |
           sed -E 's/^([^:]*):[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]*)".*/\1:\2/')
done
exit $status
