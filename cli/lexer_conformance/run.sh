#!/usr/bin/env bash
# Lexer conformance on real code: tokenizes every .rs file under ROOT with the
# compiler's own tokenizer (str::parse::<proc_macro::TokenStream>() inside the
# toolgate_lexdump proc macro, one invocation per file) and with the native
# lexer, and compares kinds, texts, spacing and nesting.
#
#     cli/lexer_conformance/run.sh [ROOT] [WORKDIR]
#
# ROOT defaults to the compiler's source tree from Debian's rust-src package
# (/usr/src/rustc-*); WORKDIR to build/lexer-conformance. Needs cargo, rustc,
# cmake and ninja. Set TOOLGATE_LEXCHECK to use an already built checker.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
root=${1:-$(ls -d /usr/src/rustc-* 2>/dev/null | head -n 1 || true)}
work=${2:-$repo/build/lexer-conformance}
if [ -z "$root" ] || [ ! -d "$root" ]; then
  echo "run.sh: no source tree (install Debian's rust-src, or name one)" >&2
  exit 2
fi
mkdir -p "$work"
work=$(cd "$work" && pwd)

# Built from a copy, so that cargo's lock file stays out of the source tree.
mkdir -p "$work/lexdump"
cp "$here/Cargo.toml" "$here/lexdump.rs" "$work/lexdump/"
cargo build --release --quiet --manifest-path "$work/lexdump/Cargo.toml" --target-dir "$work/target"
lexcheck=${TOOLGATE_LEXCHECK:-}
if [ -z "$lexcheck" ]; then
  cmake -S "$repo" -B "$work/cmake" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOOLGATE_TESTS=OFF >/dev/null
  cmake --build "$work/cmake" --target toolgate_lexcheck >/dev/null
  lexcheck=$work/cmake/cli/toolgate_lexcheck
fi

find "$root" -name '*.rs' -type f | LC_ALL=C sort > "$work/files.txt"
# Line N+1 of the driver tokenizes file N, so that a diagnostic's line names its file.
awk '{ printf "toolgate_lexdump::dump!(%d);\n", NR - 1 }' "$work/files.txt" > "$work/driver.rs"
rm -f "$work/dump.txt"
TOOLGATE_LEXDUMP_LIST="$work/files.txt" TOOLGATE_LEXDUMP_OUT="$work/dump.txt" \
  rustc --edition 2021 --crate-type lib --emit metadata -o "$work/driver.rmeta" \
  --extern toolgate_lexdump="$work/target/release/libtoolgate_lexdump.so" "$work/driver.rs" \
  2> "$work/diagnostics.txt" || true
touch "$work/dump.txt"
"$lexcheck" "$work/files.txt" "$work/dump.txt" "$work/diagnostics.txt" "$work/driver.rs"
