#!/usr/bin/env bash
# Builds the core as the crate's build script does (each source at every
# optimisation level a build may use, -fPIC, no exceptions, no RTTI, a
# compiler version text compiled in, under the strict warnings a user's
# CXXFLAGS may ask for, as errors) and fails when the archive needs anything
# but the C library functions allowed below: no C++ runtime, no unwinder, no
# guard for a function-local static. It also fails when any object but the
# allocation helper's calls the malloc family, so that every allocation of
# the core goes through the helper.
#
#   c_library_only.sh CXX [AR [NM]]
set -euo pipefail

cxx=${1:?usage: c_library_only.sh CXX [AR [NM]]}
ar=${2:-ar}
nm=${3:-nm}
src=$(cd "$(dirname "$0")/../src" && pwd)
include=$(cd "$(dirname "$0")/../include" && pwd)
# The compiler's `-vV` text that the build script would have written.
version_file=$(cd "$(dirname "$0")/version_file" && pwd)

allowed=(
  abort write getenv time fopen fread ferror fclose
  malloc calloc realloc free
  memcpy memmove memset memcmp strlen
  __tls_get_addr _GLOBAL_OFFSET_TABLE_ __stack_chk_fail __stack_chk_guard
)
allocators='^(malloc|calloc|realloc|free)$'

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

status=0
for level in -O0 -Og -O1 -O2; do
  objects=()
  for source in "$src"/*/*.cpp; do
    object="$work/$(basename "$source" .cpp)$level.o"
    "$cxx" -std=c++17 "$level" -fPIC -fno-exceptions -fno-rtti -DTOOLGATE_RUSTC_VERSION_FILE \
      -Werror -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow \
      -I"$include" -I"$src" -I"$version_file" -c "$source" -o "$object" &
    objects+=("$object")
  done
  compiled=1
  for object in "${objects[@]}"; do wait -n || compiled=0; done
  if [ $compiled -eq 0 ]; then
    echo "the core does not compile warning-free at $level with $cxx"
    exit 1
  fi
  archive="$work/libtoolgate_core$level.a"
  "$ar" crs "$archive" "${objects[@]}"

  "$nm" --defined-only "$archive" | awk 'NF == 3 { print $3 }' | sort -u >"$work/defined"
  "$nm" -u "$archive" | awk 'NF >= 2 { print $2 }' | sort -u >"$work/undefined"
  printf '%s\n' "${allowed[@]}" | sort -u >"$work/allowed"
  outside=$(comm -23 "$work/undefined" "$work/defined" | comm -23 - "$work/allowed")
  if [ -n "$outside" ]; then
    echo "at $level the core needs symbols outside the C library:"
    echo "$outside" | sed 's/^/  /'
    status=1
  fi
  for object in "${objects[@]}"; do
    case $(basename "$object") in alloc-*) continue ;; esac
    calls=$("$nm" -u "$object" | awk '{ print $2 }' | grep -E "$allocators" || true)
    if [ -n "$calls" ]; then
      echo "at $level $(basename "$object") calls $(echo $calls) itself, not through the allocation helper"
      status=1
    fi
  done
done
[ $status -eq 0 ] && echo "the core needs only the C library ($cxx, -O0 to -O2)"
exit $status
