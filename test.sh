#!/usr/bin/env bash
# Runs every test: formatting and clippy, the C++ unit tests under g++,
# clang++ and the sanitizers (the sanitizer run includes a short fuzz run),
# then the crate's tests through the real compiler (stable, and nightly when
# installed), the macro tests with each C++ compiler family, the crate on the
# oldest supported Rust release, the command-line tool, the proc-macro loaded
# by the real compiler under valgrind, and the native lexer against rustc's.
#
# Stages that share no build directory run side by side, a few at a time;
# each one's output is shown whole when it ends, and a table of the stages'
# times closes the run.
#
#   ./test.sh            every stage
#   ./test.sh NAME...    only the stages named (see the list below)
set -euo pipefail
cd "$(dirname "$0")"

cores="$(nproc 2>/dev/null || echo 2)"
# Each stage runs its own parallel build, so a few stages at a time keep every
# core busy without crowding a small machine.
slots=$((cores / 3))
[ "$slots" -ge 2 ] || slots=2
[ "$slots" -le 6 ] || slots=6

logs=build/test-logs
rm -rf "$logs"
mkdir -p "$logs"

# ---- The stages: one function each, run with `set -e` in a subshell. ----

stage_formatting() {
  # Not checked: the compile-fail fixtures and the CLI's sample and fixture
  # files, whose exact lines and columns the tests read.
  git ls-files -z '*.rs' ':!:tests/ui/*' ':!:cli/lexer_conformance/samples/*' ':!:cli/tests/fixtures/*' |
    xargs -0 rustfmt --check --edition 2021
  git ls-files -z '*.cpp' '*.hpp' '*.h' | xargs -0 clang-format --dry-run -Werror
}

stage_clippy() {
  cargo clippy --quiet --all-targets --target-dir target/clippy -- -D warnings
  cargo clippy --quiet --all-targets --manifest-path cli/Cargo.toml --target-dir target/clippy-cli -- -D warnings
}

cxx_preset() {
  cmake --preset "$1" -DTOOLGATE_WERROR=ON >/dev/null
  cmake --build --preset "$1" -j "$cores"
  ctest --preset "$1" -j "$cores"
}
stage_cxx_gxx() { cxx_preset default; }
stage_cxx_clang() { cxx_preset clang; }
stage_cxx_asan() { cxx_preset asan; }

stage_cargo_stable() { cargo test --quiet; }

stage_cargo_nightly() {
  if rustup toolchain list 2>/dev/null | grep -q '^nightly'; then
    cargo +nightly test --quiet --target-dir target/nightly
  else
    echo "skipped: no nightly toolchain installed"
  fi
}

# Each C++ compiler family builds the proc-macro that the macro tests load:
# name, CXX, CXXFLAGS (clang-cl targets this Linux host by itself).
stage_compilers() {
  while read -r name cxx flags; do
    if command -v "$cxx" >/dev/null; then
      echo "-- CXX=$cxx CXXFLAGS=$flags"
      CXX="$cxx" CXXFLAGS="$flags" cargo test --quiet --target-dir "target/cxx-$name" --test macros --test ui
    else
      echo "-- CXX=$cxx: skipped, not installed"
    fi
  done <<'COMPILERS'
gxx g++
clangxx clang++
libcxx clang++ -stdlib=libc++
clang-cl clang-cl-14 /W4
COMPILERS
}

# The oldest release the crate supports, with Debian's own rustc and cargo
# (no rustup on the PATH), on a copy of the sources: that cargo cannot read
# a newer lockfile.
stage_rust_1_63() {
  if [ -x /usr/bin/rustc ] && [ -x /usr/bin/cargo ]; then
    echo "-- $(/usr/bin/rustc -V), $(/usr/bin/cargo -V)"
    local old="target/old-toolchain"
    rm -rf "$old/src"
    mkdir -p "$old/src"
    git ls-files -- Cargo.toml LICENSE README.md buildscript src host core/include core/src tests | tar -cf - -T - | tar -xf - -C "$old/src"
    (cd "$old/src" && env -u RUSTUP_TOOLCHAIN -u CARGO -u RUSTC PATH=/usr/bin:/bin \
      cargo test --quiet --offline --target-dir ../target --test macros --test toolchains --test build_failures --test read_room)
  else
    echo "skipped: Debian's rustc and cargo are not installed"
  fi
}

# The command-line tool as cargo installs it (cli/), run as `cargo toolgate`.
stage_cli() {
  cargo build --quiet --manifest-path cli/Cargo.toml --target-dir target/cli
  PATH="$PWD/target/cli/debug:$PATH" cargo toolgate eval stable --rustc 1.80.0 | grep -qx true
}

stage_valgrind() { tests/valgrind.sh; }

stage_lexer_conformance() { cli/lexer_conformance/run.sh; }

# Longest first, so that the run ends soon after its longest stage.
all_stages=(cargo_stable cargo_nightly compilers cxx_asan cxx_gxx cxx_clang rust_1_63 clippy valgrind
  lexer_conformance cli formatting)
if [ "$#" -gt 0 ]; then stages=("$@"); else stages=("${all_stages[@]}"); fi
for name in "${stages[@]}"; do
  declare -F "stage_$name" >/dev/null || { echo "test.sh: no stage \`$name\` (stages: ${all_stages[*]})" >&2; exit 2; }
done

# ---- The runner. ----

declare -A pid_of started seconds status
running=0
failed=()

finish() { # NAME EXIT-STATUS
  local name=$1
  seconds[$name]=$(($(date +%s) - started[$name]))
  status[$name]=$2
  echo "== $name ($([ "$2" -eq 0 ] && echo ok || echo "FAILED, exit $2"), ${seconds[$name]} s)"
  cat "$logs/$name.log"
  [ "$2" -eq 0 ] || failed+=("$name")
}

wait_one() {
  local done_pid code=0 name
  wait -n -p done_pid || code=$?
  for name in "${!pid_of[@]}"; do
    if [ "${pid_of[$name]}" = "$done_pid" ]; then
      unset "pid_of[$name]"
      finish "$name" "$code"
    fi
  done
  running=$((running - 1))
}

begin=$(date +%s)
for name in "${stages[@]}"; do
  [ "$running" -lt "$slots" ] || wait_one
  started[$name]=$(date +%s)
  (set -euo pipefail; "stage_$name") >"$logs/$name.log" 2>&1 </dev/null &
  pid_of[$name]=$!
  running=$((running + 1))
done
while [ "$running" -gt 0 ]; do wait_one; done

echo
echo "== stage times ($slots at a time on $cores cores; logs in $logs)"
for name in "${stages[@]}"; do
  printf '  %-20s %5s s  %s\n' "$name" "${seconds[$name]}" "$([ "${status[$name]}" -eq 0 ] && echo ok || echo FAILED)"
done
printf '  %-20s %5s s\n' "all" "$(($(date +%s) - begin))"
echo "stages: $((${#stages[@]} - ${#failed[@]})) passed, ${#failed[@]} failed"
[ "${#failed[@]}" -eq 0 ]
