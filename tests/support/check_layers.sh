#!/usr/bin/env bash
# Fails when a file of the engine includes a header of a higher layer.
set -u
root=$1
layers=(port storage records dicfile set manager)
status=0
for i in "${!layers[@]}"; do
  for f in "$root/${layers[$i]}"/*; do
    [ -f "$f" ] || continue
    for j in "${!layers[@]}"; do
      [ "$j" -gt "$i" ] || continue
      if grep -Hn "#include \"${layers[$j]}/" "$f"; then status=1; fi
    done
  done
done
[ $status = 0 ] && echo "engine layers: no upward include"
exit $status
