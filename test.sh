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
#
# A stage that cannot run on this machine prints `skipped: WHY (install:
# COMMAND)` and exits 77; one that runs but leaves a part out prints
# `not run: WHAT (install: COMMAND)` for it. The closing table shows both, and
# a skipped stage counts apart from the passed ones. `.ci/run` installs
# everything any stage needs, then runs this script.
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

# The exit status of a stage that could not run, as automake's test harness
# has it.
readonly skipped_status=77

# skip WHY INSTALL: ends the stage as skipped, naming what installs the rest.
skip() {
  echo "skipped: $1 (install: $2)"
  exit "$skipped_status"
}

# needs COMMAND INSTALL: skips the stage unless COMMAND is on the PATH.
needs() {
  command -v "$1" >/dev/null || skip "\`$1\` is not installed" "$2"
}

stage_formatting() {
  needs rustfmt "rustup component add rustfmt"
  needs clang-format "sudo apt-get install clang-format"
  # Not checked: the compile-fail fixtures and the CLI's sample and fixture
  # files, whose exact lines and columns the tests read.
  git ls-files -z '*.rs' ':!:tests/ui/*' ':!:cli/lexer_conformance/samples/*' ':!:cli/tests/fixtures/*' |
    xargs -0 rustfmt --check --edition 2021
  git ls-files -z '*.cpp' '*.hpp' '*.h' | xargs -0 clang-format --dry-run -Werror
}

stage_clippy() {
  cargo clippy --version >/dev/null 2>&1 || skip "cargo clippy is not installed" "rustup component add clippy"
  cargo clippy --quiet --all-targets --target-dir target/clippy -- -D warnings
  cargo clippy --quiet --all-targets --manifest-path cli/Cargo.toml --target-dir target/clippy-cli -- -D warnings
}

cxx_preset() { # PRESET COMPILER PACKAGE
  needs cmake "sudo apt-get install cmake"
  needs ninja "sudo apt-get install ninja-build"
  needs "$2" "sudo apt-get install $3"
  cmake --preset "$1" -DTOOLGATE_WERROR=ON >/dev/null
  cmake --build --preset "$1" -j "$cores"
  ctest --preset "$1" -j "$cores"
}
stage_cxx_gxx() { cxx_preset default g++ g++; }
stage_cxx_clang() { cxx_preset clang clang++ clang; }
stage_cxx_asan() { cxx_preset asan clang++ "clang libclang-rt-14-dev"; }

stage_cargo_stable() { cargo test --quiet; }

stage_cargo_nightly() {
  rustup toolchain list 2>/dev/null | grep -q '^nightly' ||
    skip "no nightly toolchain" "rustup toolchain install nightly --component clippy"
  cargo +nightly test --quiet --target-dir target/nightly
}

# Each C++ compiler family builds the proc-macro that the macro tests load:
# name, CXX, the Debian packages that bring it, CXXFLAGS (clang-cl targets
# this Linux host by itself).
stage_compilers() {
  local ran=0
  while read -r name cxx packages flags; do
    if ! command -v "$cxx" >/dev/null; then
      echo "not run: CXX=$cxx $flags (install: sudo apt-get install ${packages//,/ })"
      continue
    fi
    echo "-- CXX=$cxx CXXFLAGS=$flags"
    CXX="$cxx" CXXFLAGS="$flags" cargo test --quiet --target-dir "target/cxx-$name" --test macros --test ui
    ran=$((ran + 1))
  done <<'COMPILERS'
gxx g++ g++
clangxx clang++ clang
libcxx clang++ clang -stdlib=libc++
clang-cl clang-cl-14 clang-tools-14,llvm-14 /W4
COMPILERS
  [ "$ran" -gt 0 ] || skip "no C++ compiler family is installed" "sudo apt-get install g++ clang"
}

# The oldest release the crate supports, with Debian's own rustc and cargo
# (no rustup on the PATH), on a copy of the sources: that cargo cannot read
# a newer lockfile.
stage_rust_1_63() {
  [ -x /usr/bin/rustc ] && [ -x /usr/bin/cargo ] ||
    skip "Debian's rustc and cargo are not installed" "sudo apt-get install rustc cargo"
  echo "-- $(/usr/bin/rustc -V), $(/usr/bin/cargo -V)"
  local old="target/old-toolchain"
  rm -rf "$old/src"
  mkdir -p "$old/src"
  git ls-files -- Cargo.toml LICENSE README.md buildscript src host core/include core/src tests | tar -cf - -T - | tar -xf - -C "$old/src"
  (cd "$old/src" && env -u RUSTUP_TOOLCHAIN -u CARGO -u RUSTC PATH=/usr/bin:/bin \
    cargo test --quiet --offline --target-dir ../target --test macros --test toolchains --test build_failures --test read_room)
}

# The command-line tool as cargo installs it (cli/), run as `cargo toolgate`.
stage_cli() {
  cargo build --quiet --manifest-path cli/Cargo.toml --target-dir target/cli
  PATH="$PWD/target/cli/debug:$PATH" cargo toolgate eval stable --rustc 1.80.0 | grep -qx true
}

stage_valgrind() {
  needs valgrind "sudo apt-get install valgrind"
  tests/valgrind.sh
}

# The compiler's source tree: TOOLGATE_RUST_SRC names one (set but empty: none,
# as on a machine without it), else Debian's rust-src.
stage_lexer_conformance() {
  local root=${TOOLGATE_RUST_SRC-$(ls -d /usr/src/rustc-* 2>/dev/null | head -n 1)}
  [ -n "$root" ] && [ -d "$root" ] ||
    skip "no compiler source tree${root:+ at $root}" "sudo apt-get install rust-src, or set TOOLGATE_RUST_SRC=DIR"
  needs cmake "sudo apt-get install cmake"
  needs ninja "sudo apt-get install ninja-build"
  cli/lexer_conformance/run.sh "$root"
}

# Longest first, so that the run ends soon after its longest stage.
all_stages=(cargo_stable cargo_nightly compilers cxx_asan cxx_gxx cxx_clang rust_1_63 clippy valgrind
  lexer_conformance cli formatting)
if [ "$#" -gt 0 ]; then stages=("$@"); else stages=("${all_stages[@]}"); fi
for name in "${stages[@]}"; do
  declare -F "stage_$name" >/dev/null || { echo "test.sh: no stage \`$name\` (stages: ${all_stages[*]})" >&2; exit 2; }
done

# ---- The runner. ----

declare -A pid_of started seconds outcome
running=0
failed=()
skipped=()

# A stage's outcome from its exit status and log: `ok`, with what it left
# out; `skipped: WHY`, only for status 77 with the stage's own `skipped:`
# line last, so that a command failing with 77 still fails the stage; or
# `FAILED, exit N`.
outcome_of() { # NAME EXIT-STATUS
  local log="$logs/$1.log" last not_run
  last=$(tail -n 1 "$log")
  if [ "$2" -eq 0 ]; then
    not_run=$(sed -n 's/^not run: \([^(]*[^ (]\).*/\1/p' "$log" | paste -sd, - | sed 's/,/, /g')
    echo "ok${not_run:+; not run: $not_run}"
  elif [ "$2" -eq "$skipped_status" ] && [ "${last#skipped: }" != "$last" ]; then
    echo "$last"
  else
    echo "FAILED, exit $2"
  fi
}

finish() { # NAME EXIT-STATUS
  local name=$1
  seconds[$name]=$(($(date +%s) - started[$name]))
  outcome[$name]=$(outcome_of "$name" "$2")
  echo "== $name (${outcome[$name]}, ${seconds[$name]} s)"
  cat "$logs/$name.log"
  case ${outcome[$name]} in
    ok*) ;;
    skipped:*) skipped+=("$name") ;;
    *) failed+=("$name") ;;
  esac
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
  printf '  %-20s %5s s  %s\n' "$name" "${seconds[$name]}" "${outcome[$name]}"
done
printf '  %-20s %5s s\n' "all" "$(($(date +%s) - begin))"
[ "${#skipped[@]}" -eq 0 ] ||
  echo "\`.ci/run\` installs what the skipped stages need (${skipped[*]}) and runs every stage"
echo "stages: $((${#stages[@]} - ${#failed[@]} - ${#skipped[@]})) passed, ${#failed[@]} failed, ${#skipped[@]} skipped"
[ "${#failed[@]}" -eq 0 ]
