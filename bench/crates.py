"""Generators of the crates that the benchmarks compile.

Every measured crate lives in one cargo workspace and depends on both
toolgate and the floor macros, so that all of them see the same dependency
graph and share one prebuilt copy of each proc-macro crate; they differ only
in their src/lib.rs.
"""

import os

ITEMS = 10_000
MOD_FUNCTIONS = 100_000

SINCE = "#[toolgate::since(1.34)]"
FLOOR = "#[floor::keep(1.34)]"
SELECTOR = "all(since(1.34), not(nightly))"


class Case:
    """One measured crate: a key for the tables, its package name, a label
    and the function that writes its source."""

    def __init__(self, key, name, label, source):
        self.key = key
        self.name = name
        self.label = label
        self.source = source

    @property
    def crate(self):
        return self.name.replace("-", "_")


def items(attribute):
    prefix = attribute + "\n" if attribute else ""
    return lambda: "".join(f"{prefix}pub fn f{i}() {{}}\n" for i in range(ITEMS))


def consts(expression):
    return lambda: "".join(f"pub const C{i}: bool = {expression};\n" for i in range(ITEMS))


def module(attribute, functions):
    prefix = attribute + "\n" if attribute else ""
    body = "".join(f"    pub fn f{i}() {{}}\n" for i in range(functions))
    return lambda: f"{prefix}pub mod m {{\n{body}}}\n"


# 10,000 invocations each: items (a)-(e), expressions (f)-(h).
INVOCATION_CASES = [
    Case("a", "bench-items-plain", "no attribute", items("")),
    Case("b", "bench-items-floor", FLOOR, items(FLOOR)),
    Case("c", "bench-items-since", SINCE, items(SINCE)),
    Case("d", "bench-items-attr", "#[toolgate::attr(since(1.33), inline)]",
         items("#[toolgate::attr(since(1.33), inline)]")),
    Case("e", "bench-items-before", "#[toolgate::before(1.34)] (false)",
         items("#[toolgate::before(1.34)]")),
    Case("f", "bench-expr-true", "true", consts("true")),
    Case("g", "bench-expr-floor", f"floor::truth!({SELECTOR})", consts(f"floor::truth!({SELECTOR})")),
    Case("h", "bench-expr-cfg", f"toolgate::cfg!({SELECTOR})", consts(f"toolgate::cfg!({SELECTOR})")),
]

# One invocation each, on a mod of 100,000 functions and on an empty mod.
MOD_CASES = [
    Case("big-plain", "bench-mod-plain", "100,000 fns, no attribute", module("", MOD_FUNCTIONS)),
    Case("big-floor", "bench-mod-floor", f"100,000 fns, {FLOOR}", module(FLOOR, MOD_FUNCTIONS)),
    Case("big-since", "bench-mod-since", f"100,000 fns, {SINCE}", module(SINCE, MOD_FUNCTIONS)),
    Case("empty-plain", "bench-empty-mod-plain", "empty mod, no attribute", module("", 0)),
    Case("empty-floor", "bench-empty-mod-floor", f"empty mod, {FLOOR}", module(FLOOR, 0)),
    Case("empty-since", "bench-empty-mod-since", f"empty mod, {SINCE}", module(SINCE, 0)),
]


def write(path, text):
    """Writes `text` unless the file already holds it, so that regenerating
    leaves cargo's fingerprints alone."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def manifest(name, dependencies):
    deps = "".join(f'{dep} = {{ path = "{path}" }}\n' for dep, path in dependencies)
    return (f'[package]\nname = "{name}"\nversion = "0.0.0"\nedition = "2021"\npublish = false\n\n'
            f"[lib]\npath = \"src/lib.rs\"\n\n[dependencies]\n{deps}")


def write_measured_workspace(root, repo):
    """The workspace of every case of INVOCATION_CASES and MOD_CASES."""
    cases = INVOCATION_CASES + MOD_CASES
    deps = [("toolgate", repo), ("floor", os.path.join(repo, "bench", "floor"))]
    members = "".join(f'    "{case.name}",\n' for case in cases)
    write(os.path.join(root, "Cargo.toml"),
          f'[workspace]\nresolver = "2"\nmembers = [\n{members}]\n')
    for case in cases:
        write(os.path.join(root, case.name, "Cargo.toml"), manifest(case.name, deps))
        write(os.path.join(root, case.name, "src", "lib.rs"), case.source())
    return cases


def write_clean_build_user(root, name, dependency, path, source):
    """A one-crate workspace whose only dependency is the proc-macro crate
    whose clean build is measured."""
    write(os.path.join(root, "Cargo.toml"),
          manifest(name, [(dependency, path)]) + "\n[workspace]\n")
    write(os.path.join(root, "src", "lib.rs"), source)
