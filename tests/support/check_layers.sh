#!/usr/bin/env bash
# check_layers.sh ROOT [LAYER...]: fails when a file of a layer folder under
# ROOT includes a header of a higher layer ("layer/..."). The layers, lowest
# first, default to the engine's.
set -u
root=$1
shift
layers=(port storage records dicfile set manager)
[ $# -gt 0 ] && layers=("$@")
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
[ $status = 0 ] && echo "$root layers: no upward include"
exit $status
