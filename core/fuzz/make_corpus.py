#!/usr/bin/env python3
"""Rebuilds the seed corpus of fuzz_bytes and fuzz_alloc (corpus/bytes) from
the tables of the C++ unit tests: the first string of every `{"...", ...}`
row in core/tests/*.cpp becomes one seed file, named by its SHA-1 as
libFuzzer names its own finds. Run it after the tables change."""
import hashlib
import pathlib
import re

HERE = pathlib.Path(__file__).resolve().parent
TESTS = HERE.parent / "tests"
OUT = HERE / "corpus" / "bytes"

ROW = re.compile(r'\{\s*"((?:[^"\\]|\\.)*)"')
ESCAPE = re.compile(r'\\(u[0-9a-fA-F]{4}|U[0-9a-fA-F]{8}|x[0-9a-fA-F]{2}|.)')
SIMPLE = {"n": "\n", "t": "\t", "r": "\r", "0": "\0", '"': '"', "'": "'", "\\": "\\", "?": "?"}


def unescape(literal):
    def one(m):
        e = m.group(1)
        if len(e) > 1:
            return chr(int(e[1:], 16))
        return SIMPLE.get(e, e)
    return ESCAPE.sub(one, literal)


def main():
    seeds = set()
    for source in sorted(TESTS.glob("*.cpp")):
        for m in ROW.finditer(source.read_text(encoding="utf-8")):
            seeds.add(unescape(m.group(1)).encode("utf-8"))
    OUT.mkdir(parents=True, exist_ok=True)
    for old in OUT.iterdir():
        old.unlink()
    for seed in seeds:
        (OUT / hashlib.sha1(seed).hexdigest()).write_bytes(seed)
    print(f"{len(seeds)} seeds in {OUT}")


if __name__ == "__main__":
    main()
