#!/usr/bin/env bash
# Runs every test: the C++ unit tests under g++, clang++ and the sanitizers
# (the sanitizer run includes a short fuzz run), then the crate's tests
# through the real compiler (stable, and nightly when installed), and the
# proc-macro loaded by the real compiler under valgrind.
set -euo pipefail
cd "$(dirname "$0")"

jobs="$(nproc 2>/dev/null || echo 2)"

for preset in default clang asan; do
  echo "== C++ unit tests: $preset"
  cmake --preset "$preset" -DTOOLGATE_WERROR=ON >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done

echo "== cargo test (stable)"
cargo test --quiet
if rustup toolchain list 2>/dev/null | grep -q '^nightly'; then
  echo "== cargo test (nightly)"
  cargo +nightly test --quiet
else
  echo "== cargo test (nightly): skipped, no nightly toolchain installed"
fi

echo "== the command-line tool as cargo installs it (cli/), run as \`cargo toolgate\`"
cargo build --quiet --manifest-path cli/Cargo.toml --target-dir target/cli
PATH="$PWD/target/cli/debug:$PATH" cargo toolgate eval stable --rustc 1.80.0 | grep -qx true

echo "== the proc-macro loaded by rustc under valgrind"
core/fuzz/e2e_valgrind.sh

echo "== the native lexer against rustc's tokenizer on the compiler's source tree"
cli/conformance/run.sh
