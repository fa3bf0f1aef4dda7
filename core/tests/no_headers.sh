#!/usr/bin/env bash
# Shows that the core needs no system header, so that any C++17 compiler the
# build script finds compiles it with no INCLUDE, no Windows SDK and no
# multilib headers:
#   1. every core source compiles, warnings as errors, at the optimisation
#      levels and with the flags of the crate's build, with every standard
#      include path turned off: g++ and clang++ with -nostdinc -nostdinc++,
#      for this host and with -m32 (an i686 host); clang-cl-14 with /X for
#      x86_64 and i686 Windows (MSVC's ABI, cl.exe's command line);
#   2. toolgate/types.h gives cl.exe, which predefines no fixed-width
#      integer types, the types that Clang knows for Windows (those of
#      MSVC's <stdint.h>), in C++ and in C;
#   3. base.hpp and the standard headers agree: a translation unit may
#      include both, in either order, with libstdc++ and with libc++.
# A compiler that is not installed is skipped with a message; with none at
# all the script exits 77, which CTest counts as skipped.
set -euo pipefail

src=$(cd "$(dirname "$0")/../src" && pwd)
include=$(cd "$(dirname "$0")/../include" && pwd)
# The compiler's `-vV` text that the build script would have written.
version_file=$(cd "$(dirname "$0")/version_file" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

strict=(-Werror -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow)
defines=(-DTOOLGATE_RUSTC_VERSION_FILE -DTOOLGATE_CLIPPY_MSRV=1)
gnu_flags=(-nostdinc -nostdinc++ -std=c++17 -fno-sanitize=all -fno-lto -fno-exceptions -fno-rtti -fPIC
  "${strict[@]}" "${defines[@]}" -I"$include" -I"$src" -I"$version_file")
cl_flags=(/nologo /X /std:c++17 /EHs-c- /GR- /MD /W4 /WX
  /DTOOLGATE_RUSTC_VERSION_FILE /DTOOLGATE_CLIPPY_MSRV=1 /I"$include" /I"$src" /I"$version_file")

# Each configuration: a name, the program, then its arguments before the
# source (the object goes to $object, named in the arguments as @OBJECT@).
configurations=()
ran=0
add() {
  local program=$2
  if ! command -v "$program" >/dev/null; then
    echo "$1: skipped, $program is not installed"
    return
  fi
  ran=$((ran + 1))
  configurations+=("$(printf '%q ' "$@")")
}
for level in -O1 -Og; do
  for arch in -m64 -m32; do
    add "g++ $level $arch" g++ "$level" "$arch" "${gnu_flags[@]}" -c -o @OBJECT@
    add "clang++ $level $arch" clang++ "$level" "$arch" "${gnu_flags[@]}" -c -o @OBJECT@
  done
done
for level in /O1 /Od; do
  for target in x86_64-pc-windows-msvc i686-pc-windows-msvc; do
    # (`--` before the source: clang-cl reads /work/... as an option.)
    add "clang-cl-14 $level $target" clang-cl-14 --target="$target" "$level" "${cl_flags[@]}" /c /Fo@OBJECT@ --
  done
done

# 1. Every source under every configuration, as many at once as there are
# processors; a failure keeps its compiler's output.
jobs=$(nproc 2>/dev/null || echo 2)
running=0
number=0
for configuration in "${configurations[@]}"; do
  eval "set -- $configuration"
  name=$1
  shift
  for source in "$src"/*/*.cpp; do
    number=$((number + 1))
    object="$work/$number.o"
    (
      args=()
      for arg in "$@"; do args+=("${arg//@OBJECT@/$object}"); done
      if ! "${args[@]}" "$source" >"$work/$number.log" 2>&1 || [ -s "$work/$number.log" ]; then
        echo "$name: $(basename "$source") does not compile cleanly with no system header:" >"$work/$number.failed"
        cat "$work/$number.log" >>"$work/$number.failed"
      fi
    ) &
    running=$((running + 1))
    if [ $running -ge "$jobs" ]; then
      wait -n
      running=$((running - 1))
    fi
  done
done
wait
status=0
if compgen -G "$work/*.failed" >/dev/null; then
  cat "$work"/*.failed
  status=1
fi

# 2. The cl.exe branch of toolgate/types.h, under clang-cl with Clang's own
# type macros taken away (and kept under other names to compare with).
cat >"$work/msvc_types.h" <<'EOF'
typedef __SIZE_TYPE__ clang_size_t;
typedef __UINT8_TYPE__ clang_uint8_t;
typedef __UINT16_TYPE__ clang_uint16_t;
typedef __UINT32_TYPE__ clang_uint32_t;
typedef __UINT64_TYPE__ clang_uint64_t;
typedef __INT8_TYPE__ clang_int8_t;
typedef __INT16_TYPE__ clang_int16_t;
typedef __INT32_TYPE__ clang_int32_t;
typedef __INT64_TYPE__ clang_int64_t;
#undef __SIZE_TYPE__
#undef __UINT8_TYPE__
#undef __UINT16_TYPE__
#undef __UINT32_TYPE__
#undef __UINT64_TYPE__
#undef __INT8_TYPE__
#undef __INT16_TYPE__
#undef __INT32_TYPE__
#undef __INT64_TYPE__
#include "toolgate/types.h"
#define TYPES(X) X(size_t) X(uint8_t) X(uint16_t) X(uint32_t) X(uint64_t) X(int8_t) X(int16_t) X(int32_t) X(int64_t)
EOF
cat >"$work/msvc_types.cpp" <<'EOF'
#include "msvc_types.h"
template <class A, class B>
struct same {
    static constexpr bool value = false;
};
template <class A>
struct same<A, A> {
    static constexpr bool value = true;
};
#define SAME(type) static_assert(same<type, clang_##type>::value, #type " is not the platform's type");
TYPES(SAME)
EOF
cat >"$work/msvc_types.c" <<'EOF'
#include "msvc_types.h"
#define SAME(type) _Static_assert(_Generic((type)0, clang_##type: 1, default: 0), #type " is not the platform's type");
TYPES(SAME)
EOF
if command -v clang-cl-14 >/dev/null; then
  for target in x86_64-pc-windows-msvc i686-pc-windows-msvc; do
    for language in /TP:msvc_types.cpp /TC:msvc_types.c; do
      if ! clang-cl-14 --target="$target" /nologo /X /W4 /WX -Wno-builtin-macro-redefined /I"$include" /I"$work" \
        /Zs "${language%%:*}" "$work/${language#*:}" >"$work/log" 2>&1 || [ -s "$work/log" ]; then
        echo "toolgate/types.h for cl.exe ($target, ${language#*:}):"
        cat "$work/log"
        status=1
      fi
    done
  done
fi

# 3. The core's own types next to the standard headers', both ways round.
printf '#include "support/base.hpp"\n#include <cstddef>\n#include <cstdint>\n#include <cstdlib>\n#include <new>\n' >"$work/before.cpp"
printf '#include <cstddef>\n#include <cstdint>\n#include <cstdlib>\n#include <new>\n#include "support/base.hpp"\n' >"$work/after.cpp"
for compiler in g++ clang++ "clang++ -stdlib=libc++" "clang++ -m32"; do
  program=${compiler%% *}
  command -v "$program" >/dev/null || continue
  # (No multilib headers for -m32 on this machine means nothing to compare.)
  echo '#include <cstdint>' | $compiler -std=c++17 -x c++ -fsyntax-only - >/dev/null 2>&1 || continue
  for order in before after; do
    if ! $compiler -std=c++17 "${strict[@]}" -I"$include" -I"$src" -fsyntax-only "$work/$order.cpp" \
      >"$work/log" 2>&1 || [ -s "$work/log" ]; then
      echo "base.hpp and the standard headers ($compiler, base.hpp $order them):"
      cat "$work/log"
      status=1
    fi
  done
done

[ $ran -eq 0 ] && exit 77
[ $status -eq 0 ] && echo "the core compiles with no system header ($ran configurations)"
exit $status
