#!/usr/bin/env bash
# Runs every test: the C++ unit tests under g++, clang++ and the sanitizers
# (the sanitizer run includes a short fuzz run), then the crate's tests
# through the real compiler (stable, and nightly when installed), the macro
# tests with each C++ compiler family, the crate on the oldest supported
# Rust release, and the proc-macro loaded by the real compiler under
# valgrind.
set -euo pipefail
cd "$(dirname "$0")"

jobs="$(nproc 2>/dev/null || echo 2)"

# Formatting, as rustfmt.toml and .clang-format say. Not checked: the
# compile-fail fixtures and the CLI's sample and fixture files, whose exact
# lines and columns the tests read.
echo "== formatting"
git ls-files -z '*.rs' ':!:tests/ui/*' ':!:cli/conformance/samples/*' ':!:cli/tests/fixtures/*' |
  xargs -0 rustfmt --check --edition 2021
git ls-files -z '*.cpp' '*.hpp' '*.h' | xargs -0 clang-format --dry-run -Werror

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

# Each C++ compiler family builds the proc-macro that the macro tests load:
# name, CXX, CXXFLAGS (clang-cl targets this Linux host by itself).
while read -r name cxx flags; do
  if command -v "$cxx" >/dev/null; then
    echo "== cargo test (macros) with CXX=$cxx CXXFLAGS=$flags"
    CXX="$cxx" CXXFLAGS="$flags" cargo test --quiet --target-dir "target/cxx-$name" --test macros --test ui
  else
    echo "== cargo test (macros) with CXX=$cxx: skipped, not installed"
  fi
done <<'COMPILERS'
gxx g++
clangxx clang++
libcxx clang++ -stdlib=libc++
clang-cl clang-cl-14 /W4
COMPILERS

# The oldest release the crate supports, with Debian's own rustc and cargo
# (no rustup on the PATH), on a copy of the sources: that cargo cannot read
# a newer lockfile.
if [ -x /usr/bin/rustc ] && [ -x /usr/bin/cargo ]; then
  echo "== cargo test with $(/usr/bin/rustc -V) and $(/usr/bin/cargo -V)"
  old="target/old-toolchain"
  rm -rf "$old/src"
  mkdir -p "$old/src"
  git ls-files -- Cargo.toml LICENSE README.md buildscript src host core/include core/src tests | tar -cf - -T - | tar -xf - -C "$old/src"
  (cd "$old/src" && env -u RUSTUP_TOOLCHAIN -u CARGO -u RUSTC PATH=/usr/bin:/bin \
    cargo test --quiet --offline --target-dir ../target --test macros --test toolchains --test build_failures --test read_room)
else
  echo "== cargo test with Debian's rustc and cargo: skipped, not installed"
fi

echo "== the command-line tool as cargo installs it (cli/), run as \`cargo toolgate\`"
cargo build --quiet --manifest-path cli/Cargo.toml --target-dir target/cli
PATH="$PWD/target/cli/debug:$PATH" cargo toolgate eval stable --rustc 1.80.0 | grep -qx true

echo "== the proc-macro loaded by rustc under valgrind"
core/fuzz/e2e_valgrind.sh

echo "== the native lexer against rustc's tokenizer on the compiler's source tree"
cli/conformance/run.sh
