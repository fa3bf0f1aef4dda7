#!/usr/bin/env bash
# The proc-macro end to end under valgrind: the real compiler loads the
# debug build of toolgate and expands its macros, well-formed and
# malformed, with memcheck watching. The compiler and LLVM report errors and
# leaks of their own under valgrind, so an error counts only when a frame of
# its stack lies in toolgate's library. Needs valgrind; takes about 20 s.
#
#   tests/valgrind.sh [TARGET_DIR]    (default: build/valgrind)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
target=${1:-$root/build/valgrind}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

command -v valgrind >/dev/null || { echo "valgrind: valgrind is not installed" >&2; exit 1; }

# The proc-macro library, as cargo builds it for a user's crate.
lib=$(cd "$root" && env -u OUT_DIR cargo build --quiet --lib --target-dir "$target" --message-format=json |
  grep -o '"filenames":\["[^"]*libtoolgate[^"]*\.so"' | grep -o '/[^"]*\.so' | tail -1)
[ -f "$lib" ] || { echo "valgrind: cannot find the built proc-macro library" >&2; exit 1; }
rustc_bin=$(rustc --print sysroot)/bin/rustc

cat >"$work/main.rs" <<'EOF'
#[toolgate::since(1.34)] fn a() -> u8 { 1 }
#[toolgate::before(1.34)] fn a() -> u8 { 2 }
#[toolgate::stable] #[toolgate::beta] #[toolgate::nightly] fn b() {}
#[toolgate::not(nightly)] #[toolgate::any(beta, stable,)] #[toolgate::all(since(2016-01-01), «stable»)] fn c() {}
#[toolgate::attr(stable, const)] pub unsafe extern "C" fn d() -> u8 { 3 }
#[toolgate::attr(any(stable, beta), derive(Debug), allow(dead_code),)] struct S;
#[toolgate::attr(nightly(2025-01-01), inline)] fn e() {}
#[toolgate::since] fn f1() {}
#[toolgate::before(x)] fn f2() {}
#[toolgate::stable(1.65536)] fn f3() {}
#[toolgate::nightly(2025-13-01)] fn f4() {}
#[toolgate::attr(stable)] fn f5() {}
#[toolgate::attr(stable,)] fn f6() {}
#[toolgate::attr(stable, const)] struct T;
#[toolgate::beta(1.34)] fn f7() {}
fn main() {
    let _ = (a(), toolgate::cfg!(all(stable, not(any(beta, nightly)))), toolgate::cfg!(stable, beta));
    let _ = toolgate::cfg!(any(stable beta));
    let _ = toolgate::cfg!();
}
EOF

log=$work/valgrind.log
status=0
CARGO_PKG_NAME=toolgate-tests valgrind --leak-check=full --show-leak-kinds=definite,possible --num-callers=40 \
  --log-file="$log" "$rustc_bin" --edition 2021 --crate-type bin "$work/main.rs" \
  --extern toolgate="$lib" -o "$work/main" 2>"$work/stderr" || status=$?

# The malformed selectors must have been reported, so the macros did run.
if [ "$status" -ne 1 ] || ! grep -q 'only allowed on a fn item' "$work/stderr" ||
   ! grep -q 'expected `(` after `since`' "$work/stderr"; then
  cat "$work/stderr"
  echo "valgrind: the compiler did not report the expected selector errors (exit $status)" >&2
  exit 1
fi
if grep -qE 'overflowed|panicked|internal compiler error' "$work/stderr"; then
  cat "$work/stderr"
  echo "valgrind: the compiler crashed" >&2
  exit 1
fi

# One valgrind record per paragraph once the ==PID== prefixes are gone.
ours=$(sed -E 's/^==[0-9]+== ?//' "$log" |
  awk -v RS= '/\n *(at|by) 0x/ && /libtoolgate|toolgate::|tg_expand/ { n++; print; print "" } END { exit n > 0 }') || {
  echo "$ours"
  echo "valgrind: memcheck reported errors or leaks in toolgate" >&2
  exit 1
}
total=$(grep -oE 'ERROR SUMMARY: [0-9]+' "$log" | grep -oE '[0-9]+$')
echo "valgrind: ok, no error or leak in toolgate (the compiler itself: $total records)"
