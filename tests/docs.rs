//! The docs a user reads, checked against the core's tables like code: the
//! selector table of README.md and of the crate documentation (src/lib.rs)
//! names every keyword of the selector parser, their macro table every
//! macro, and neither names one the core lacks.

mod support;

use std::fs;
use support::{core_keywords, core_macros, manifest_dir};

/// The first cells of the rows of every markdown table in `text` whose
/// header starts with `| HEADING |`.
fn first_cells(text: &str, heading: &str) -> Vec<String> {
    let header = format!("| {} |", heading);
    let mut cells = Vec::new();
    let mut in_table = false;
    for line in text.lines().map(str::trim) {
        if !line.starts_with('|') {
            in_table = false;
        } else if line.starts_with(&header) {
            in_table = true;
        } else if in_table && !line.starts_with("|---") {
            cells.push(line.split('|').nth(1).unwrap_or("").to_string());
        }
    }
    cells
}

/// The words in backticks in `cell`.
fn backticked(cell: &str) -> Vec<&str> {
    cell.split('`').skip(1).step_by(2).collect()
}

/// The identifier at the start of `text`.
fn leading_identifier(text: &str) -> &str {
    let end = text.find(|c: char| !(c.is_ascii_alphanumeric() || c == '_')).unwrap_or(text.len());
    &text[..end]
}

/// The keywords that the selector table's first cells start their examples
/// with (`since` of `since(1.34)`).
fn keywords_named(text: &str) -> Vec<String> {
    let cells = first_cells(text, "Selector");
    cells.iter().flat_map(|cell| backticked(cell)).map(|code| leading_identifier(code).to_string()).collect()
}

/// The macros that the macro table's first cells name as `toolgate::NAME`.
fn macros_named(text: &str) -> Vec<String> {
    let cells = first_cells(text, "Macro");
    let codes = cells.iter().flat_map(|cell| backticked(cell).into_iter().map(str::to_string).collect::<Vec<_>>());
    codes
        .flat_map(|code| {
            let names: Vec<String> =
                code.split("toolgate::").skip(1).map(|rest| leading_identifier(rest).to_string()).collect();
            names
        })
        .collect()
}

/// What the tables of `doc` (named `name`) lack or name beyond the core.
fn problems(name: &str, doc: &str) -> Vec<String> {
    let mut problems = Vec::new();
    let tables = [
        ("`| Selector |` table", "keyword", core_keywords(), keywords_named(doc)),
        ("`| Macro |` table", "macro", core_macros().into_iter().map(|(name, _)| name).collect(), macros_named(doc)),
    ];
    for (table, what, core, named) in tables {
        if named.is_empty() {
            problems.push(format!("{} has no {}", name, table));
            continue;
        }
        for word in &core {
            if !named.contains(word) {
                problems.push(format!("{}'s {} lacks the {} `{}`", name, table, what, word));
            }
        }
        for word in &named {
            if !core.contains(word) {
                problems.push(format!("{}'s {} names `{}`, which is no {} of the core", name, table, word, what));
            }
        }
    }
    problems
}

#[test]
fn the_tables_of_the_readme_and_the_crate_docs_name_every_keyword_and_macro() {
    let readme = fs::read_to_string(manifest_dir().join("README.md")).unwrap();
    let lib = fs::read_to_string(manifest_dir().join("src/lib.rs")).unwrap();
    let crate_docs: String =
        lib.lines().filter_map(|line| line.strip_prefix("//!")).map(|line| format!("{}\n", line.trim())).collect();
    let mut found = problems("README.md", &readme);
    found.extend(problems("src/lib.rs's crate documentation", &crate_docs));
    assert!(found.is_empty(), "{}", found.join("\n"));
}

#[test]
fn the_tables_are_read_as_a_user_sees_them() {
    let doc = "\
| Selector | Holds |
|---|---|
| `stable`, `beta(x)` | a |
| `not(s)` | b |

| Macro | Does |
|---|---|
| [`#[toolgate::since(...)]`](since), `#[toolgate::all(...)]` | c |
| `toolgate::cfg!(s)` | d |
";
    assert_eq!(keywords_named(doc), ["stable", "beta", "not"]);
    assert_eq!(macros_named(doc), ["since", "all", "cfg"]);
}
