#!/usr/bin/env bash
# Compiles every core source, warnings as errors, with the compilers the
# CMake builds do not use: x86_64-w64-mingw32-g++ (Windows objects; Debian's
# g++-mingw-w64-x86-64) under the strict GNU warning set, and clang-cl-14
# (MSVC-style command line, for this host) under /W4. Compile only. A
# compiler that is not installed is skipped with a message; with none at
# all the script exits 77, which CTest counts as skipped.
set -euo pipefail

src=$(cd "$(dirname "$0")/../src" && pwd)
include=$(cd "$(dirname "$0")/../include" && pwd)
# The compiler's `-vV` text that the build script would have written.
version_file=$(cd "$(dirname "$0")/version_file" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

ran=0
status=0
# compile NAME PROGRAM FUNCTION: each source through FUNCTION SOURCE OBJECT,
# when PROGRAM is installed.
compile() {
  local name=$1 program=$2 run=$3
  if ! command -v "$program" >/dev/null; then
    echo "$name: skipped, $program is not installed"
    return
  fi
  ran=$((ran + 1))
  local failed=0 source
  for source in "$src"/*/*.cpp; do
    if ! "$run" "$source" "$work/$(basename "$source" .cpp).o" >"$work/log" 2>&1 || [ -s "$work/log" ]; then
      cat "$work/log"
      failed=1
    fi
  done
  if [ $failed -eq 0 ]; then echo "$name: no warnings"; else echo "$name: FAILED"; status=1; fi
}

mingw() {
  x86_64-w64-mingw32-g++ -std=c++17 -O1 -fno-exceptions -fno-rtti -Werror \
    -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow \
    -DTOOLGATE_RUSTC_VERSION_FILE -I"$include" -I"$src" -I"$version_file" -c "$1" -o "$2"
}
# (`--` before the source: clang-cl reads /work/... as an option.)
clang_cl() {
  clang-cl-14 --target=x86_64-unknown-linux-gnu /clang:-std=c++17 /clang:-O1 /GR- /W4 /WX \
    /DTOOLGATE_RUSTC_VERSION_FILE -I"$include" -I"$src" -I"$version_file" /c /Fo"$2" -- "$1"
}
compile "x86_64-w64-mingw32-g++ (Windows)" x86_64-w64-mingw32-g++ mingw
compile "clang-cl-14 /W4" clang-cl-14 clang_cl
[ $ran -eq 0 ] && exit 77
exit $status
