#!/usr/bin/env bash
# Runs every test: the C++ unit tests under g++, clang++ and the sanitizers,
# then the crate's tests through the real compiler (stable, and nightly when
# installed).
set -euo pipefail
cd "$(dirname "$0")"

jobs="$(nproc 2>/dev/null || echo 2)"

for preset in default clang asan; do
  echo "== C++ unit tests: $preset"
  cmake --preset "$preset" -DTOOLGATE_WERROR=ON >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done

if [ -f Cargo.toml ]; then
  echo "== cargo test (stable)"
  cargo test --quiet
  if rustup toolchain list 2>/dev/null | grep -q '^nightly'; then
    echo "== cargo test (nightly)"
    cargo +nightly test --quiet
  else
    echo "== cargo test (nightly): skipped, no nightly toolchain installed"
  fi
fi
