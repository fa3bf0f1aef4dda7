"""Generators of the crates that the benchmarks compile.

Every measured crate lives in one cargo workspace and depends on toolgate,
the floor macros and the plain Rust peer, so that all of them see the same dependency
graph and share one prebuilt copy of each proc-macro crate; they differ only
in their src/lib.rs.
"""

import os

ITEMS = 10_000
MOD_FUNCTIONS = 100_000

SINCE = "#[toolgate::since(1.34)]"
FLOOR = "#[floor::keep(1.34)]"
PEER = "#[peer::since(1.34)]"

# The selectors of the expression cases: a typical one, a 16-element `any` of
# mixed selectors (the last one true) and a 6-deep `all(not(any(...)))`.
SELECTORS = [
    ("typical", "all(since(1.34), not(nightly))"),
    ("any16", "any(beta, nightly, nightly(2025-01-01), stable(1.94), before(1.34), since(2025-01-01), "
              "stable(1.95.1), not(stable), before(1.34.2), all(beta, stable), nightly(2024-12-31), "
              "stable(1.80), before(2016-01-01), not(since(1.0)), beta, since(1.95))"),
    ("deep6", "all(not(any(all(not(any(beta, nightly))))))"),
]
SELECTOR = SELECTORS[0][1]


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


def short(selector):
    return selector if len(selector) <= 40 else selector[:36] + " ...)"


def expression_cases():
    """Per selector: the floor's `truth!`, toolgate's `cfg!` and the peer's
    `cfg!`, keyed `<selector>-floor`, `<selector>-toolgate`, `<selector>-peer`."""
    cases = []
    for name, selector in SELECTORS:
        for macro, who in (("floor::truth!", "floor"), ("toolgate::cfg!", "toolgate"), ("peer::cfg!", "peer")):
            cases.append(Case(f"{name}-{who}", f"bench-expr-{name}-{who}", f"{macro}({short(selector)})",
                              consts(f"{macro}({selector})")))
    return cases


# 10,000 invocations each: items over the plain crate "a", expressions over
# the crate of plain `true` constants "f".
ITEM_CASES = [
    Case("a", "bench-items-plain", "no attribute", items("")),
    Case("b", "bench-items-floor", FLOOR, items(FLOOR)),
    Case("c", "bench-items-since", SINCE, items(SINCE)),
    Case("p", "bench-items-peer", PEER, items(PEER)),
    Case("d", "bench-items-attr", "#[toolgate::attr(since(1.33), inline)]",
         items("#[toolgate::attr(since(1.33), inline)]")),
    Case("e", "bench-items-before", "#[toolgate::before(1.34)] (false)",
         items("#[toolgate::before(1.34)]")),
]
EXPRESSION_CASES = [Case("f", "bench-expr-true", "true", consts("true"))] + expression_cases()
INVOCATION_CASES = ITEM_CASES + EXPRESSION_CASES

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
    deps = [("toolgate", repo), ("floor", os.path.join(repo, "bench", "floor")),
            ("peer", os.path.join(repo, "bench", "peer"))]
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
