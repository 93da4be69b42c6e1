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
  files=$(find "$module" -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.c' \))
  if [[ "$module" == "physics" ]]; then files=$(echo "$files" | grep -v '^physics/api/' || true); fi
  for f in $files; do
    while IFS= read -r inc; do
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
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\/[^"]*\)".*/\1/p' "$f")
  done
done
exit $status
