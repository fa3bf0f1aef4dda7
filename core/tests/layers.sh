#!/usr/bin/env bash
# Checks that the core's layers hold as ARCHITECTURE.md describes them:
#   1. every file of core/src is in the directory of one of the layers below,
#      directly (core/src/<layer>/<file>);
#   2. every #include in core/src names a header by its layer
#      ("support/vec.hpp") of the file's own layer or of one before it in
#      this order, or the C interface in core/include (toolgate/types.h from
#      support on, toolgate/toolgate.h from host on), or, in
#      version/version.cpp only, the compiler version text the build writes;
#      nothing else: no system header, nothing of the native host or the CLI;
#   3. no two headers in the whole tree have one name, so that a header's
#      name says which it is whatever the include path.
set -euo pipefail

# The layers in order: each may include its own headers and those of the
# layers before it.
layers=(support host diagnostics tokens version selectors macros)

root=$(cd "$(dirname "$0")/../.." && pwd)
src="$root/core/src"
declare -A rank
for i in "${!layers[@]}"; do rank[${layers[$i]}]=$i; done
# Headers from outside core/src, and the first layer that may include each.
declare -A outside_rank=([toolgate/types.h]=${rank[support]} [toolgate/toolgate.h]=${rank[host]})

faults=()
fault() { faults+=("$*"); }

# 1. Where the files are.
while IFS= read -r -d '' path; do
  relative=${path#"$src"/}
  case $relative in
    */*/*) fault "core/src/$relative: a layer has no subdirectories" ;;
    */*) [ -n "${rank[${relative%%/*}]+set}" ] || fault "core/src/$relative: ${relative%%/*} is not a layer (${layers[*]})" ;;
    *) fault "core/src/$relative: outside the layer directories (${layers[*]})" ;;
  esac
done < <(find "$src" -type f -print0)

# 2. What each file includes.
while IFS= read -r -d '' path; do
  relative=${path#"$src"/}
  layer=${relative%%/*}
  own=${rank[$layer]:-}
  [ -n "$own" ] || continue  # reported above
  number=0
  while IFS= read -r line; do
    number=$((number + 1))
    [[ $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*(.*)$ ]] || continue
    target=${BASH_REMATCH[1]}
    where="core/src/$relative:$number"
    if [[ ! $target =~ ^\"([^\"]+)\" ]]; then
      fault "$where includes $target, from outside the core"
      continue
    fi
    name=${BASH_REMATCH[1]}
    if [ -n "${outside_rank[$name]+set}" ]; then
      [ "${outside_rank[$name]}" -le "$own" ] || fault "$where ($layer) includes $name, which only layers from ${layers[${outside_rank[$name]}]} on may use"
      continue
    fi
    if [ "$relative" = version/version.cpp ] && [ "$name" = toolgate_rustc_version.inc ]; then
      continue
    fi
    target_layer=${name%%/*}
    if [ "$target_layer" = "$name" ] || [ -z "${rank[$target_layer]+set}" ] || [[ $name != */*.hpp ]] ||
      [[ ${name#*/} == */* ]] || [ ! -f "$src/$name" ]; then
      fault "$where includes \"$name\", which is not a core header named by its layer (\"support/vec.hpp\")"
      continue
    fi
    [ "${rank[$target_layer]}" -le "$own" ] || fault "$where ($layer) includes $name, of the later layer $target_layer"
  done <"$path"
done < <(find "$src" -type f -print0)

# 3. Header names across the tree.
if git -C "$root" rev-parse --git-dir >/dev/null 2>&1; then
  repeated=$(git -C "$root" ls-files -- '*.h' '*.hpp' '*.inc' | awk -F/ '{ print $NF "\t" $0 }' | sort |
    awk -F'\t' '$1 == last { if (!shown) print prev; print $2; shown = 1; next } { last = $1; prev = $2; shown = 0 }')
  [ -z "$repeated" ] || fault "headers of one name: $(echo $repeated)"
else
  echo "not a git checkout: header names not compared"
fi

if [ ${#faults[@]} -gt 0 ]; then
  printf '%s\n' "${faults[@]}"
  exit 1
fi
echo "the core's layers hold: ${layers[*]}"
