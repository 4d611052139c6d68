#!/usr/bin/env bash
# The folders under src/ form layers: a file may include from its own folder or a lower layer,
# never from another folder of its own layer or a higher one. The list is as tight as the code:
# each folder sits one layer above the highest folder it includes, so a new include that points
# sideways or up fails here. A new folder must be given its layer here before it builds clean.
set -uo pipefail
cd "$(dirname "$0")/../.."

# Lowest first. dispatch sits low: it is the running machinery that the command areas plug
# into (the argument decoder that records read their requests with is common's); assets (the
# embedded files and the page bridge's message form) knows the dispatcher's answers and no
# command.
layers=(
  "common"
  "platform dispatch records device_manager"
  "database storage assets"
  "grpc pairing sync repositories"
  "peers services worldview"
  "websocket lan_transport"
  "commands lan_routes"
  "app"
  "shell"
)

# Upward includes still to be removed (entries "src/<file> -> <folder>/<header>", globs allowed).
known=()

declare -A rank
for i in "${!layers[@]}"; do
  for folder in ${layers[$i]}; do rank[$folder]=$i; done
done

status=0
for dir in src/*/; do
  folder=$(basename "$dir")
  if [[ -z ${rank[$folder]+set} ]]; then
    echo "[layers] src/$folder has no layer: add it to $0"
    status=1
  fi
done
((status == 0)) || exit 1

is_known() {
  local entry
  for entry in "${known[@]}"; do
    # shellcheck disable=SC2053 # the right side is a glob on purpose
    [[ "$1 -> $2" == $entry ]] && return 0
  done
  return 1
}

# Every spelling of an include of our own: "area/…", <area/…> (src/ is on the include path, so
# it names the same file) and a path relative to the including file ("../area/…", "sub/…"),
# which the compiler tries first for the quoted forms.
while IFS=: read -r file _ text; do
  from=${file#src/}
  [[ $from == */* ]] || continue # the process entry stands above every layer
  from=${from%%/*}
  if [[ $text =~ include[[:space:]]*\<([^\>]+)\> ]]; then
    target=${BASH_REMATCH[1]}
    spelled="<$target>"
    [[ -f src/$target ]] || continue # a library header
  elif [[ $text =~ include[[:space:]]*\"([^\"]+)\" ]]; then
    target=${BASH_REMATCH[1]}
    spelled="\"$target\""
  else
    continue
  fi
  [[ $target == */* ]] || continue # beside the file, or a library header
  beside=${file%/*}/$target
  if [[ -f $beside ]]; then
    target=$(realpath -m --relative-to=src "$beside")
  elif [[ $target =~ (^|/)\.\.?(/|$)|// ]]; then
    # A path through "..", "." or "//" names the folder it ends in, not the one it starts with
    # ("lan_routes/../commands/book.h" is commands'): the path as the compiler resolves it.
    target=$(realpath -m --relative-to=src "src/$target")
  fi
  to=${target%%/*}
  [[ -n ${rank[$to]+set} ]] || continue # a library header, a generated one, or outside src/
  [[ $to == "$from" ]] && continue
  ((rank[$to] >= rank[$from])) || continue
  is_known "$file" "$target" && continue
  if ((rank[$to] == rank[$from])); then
    echo "[layers] $file includes $spelled (src/$target): $to sits in the layer of $from"
  else
    echo "[layers] $file includes $spelled (src/$target): $to lies above $from"
  fi
  status=1
done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]' src --include='*.h' --include='*.cpp')

((status == 0)) && echo "[layers] every include points down"
exit $status
