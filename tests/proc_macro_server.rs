//! The proc-macro as editors load it. rust-analyzer expands proc macros in
//! the toolchain's own server, `libexec/rust-analyzer-proc-macro-srv` in the
//! sysroot: a process of its own, with no rustc command line. These tests
//! drive that server as an editor does, through its JSON protocol (one
//! request and one response per line): the version check, the span mode
//! editors ask for (spans as records in a table, with their hygiene), the
//! list of macros and expansions. A toolchain without the server, or whose
//! server speaks another protocol version, skips them with a message.

mod support;

use std::io::{self, BufRead, BufReader, Write};
use std::path::PathBuf;
use std::process::{Child, ChildStdin, Command, Stdio};
use std::sync::mpsc::{self, Receiver};
use std::thread;
use std::time::Duration;

use support::{build_toolgate, core_macros, keyword_message, run, rustc};

/// The protocol version these tests speak: token trees as flat arrays, with
/// closing spans, literal kinds and suffixes, and a table of span records.
const PROTOCOL_VERSION: f64 = 6.0;

/// How long a response may take; far more than the server ever needs.
const TIMEOUT: Duration = Duration::from_secs(60);

/// A span as the server keeps it: where it is (file, syntax node, start and
/// end of the text range) and, last, its syntax context (its hygiene).
type SpanData = [u32; 5];

const FILE: u32 = 1;
/// The syntax context of the tokens the user wrote, and of the three spans
/// the server hands a macro: each its own, to tell them apart in the output.
const SOURCE_CONTEXT: u32 = 0;
const DEF_SITE_CONTEXT: u32 = 1;
const CALL_SITE_CONTEXT: u32 = 2;
const MIXED_SITE_CONTEXT: u32 = 3;
/// The first records of every request's span table.
const DEF_SITE: u32 = 0;
const CALL_SITE: u32 = 1;
const MIXED_SITE: u32 = 2;

/// Delimiters and literal kinds as the protocol numbers them.
const INVISIBLE: u32 = 0;
const PARENTHESIS: u32 = 1;
const BRACE: u32 = 2;
const BRACKET: u32 = 3;
const INTEGER: u32 = 3;
const FLOAT: u32 = 4;
const STR: u32 = 5;
/// The text index that stands for "no suffix".
const NO_SUFFIX: u32 = u32::MAX;

#[derive(Debug)]
enum Tree {
    Group { delimiter: u32, open: u32, close: u32, trees: Vec<Tree> },
    Ident { text: String, raw: bool, span: u32 },
    Punct { ch: char, joint: bool, span: u32 },
    Literal { text: String, kind: u32, suffix: Option<String>, span: u32 },
}

impl Tree {
    fn span(&self) -> u32 {
        match *self {
            Tree::Group { open, .. } => open,
            Tree::Ident { span, .. } | Tree::Punct { span, .. } | Tree::Literal { span, .. } => span,
        }
    }
}

/// The tokens of `source[range]` (identifiers, numbers, plain strings,
/// punctuation, groups: all the tests write), each with a span record of its
/// own, for its byte range in `source`, added to `table`.
fn lex(source: &str, range: std::ops::Range<usize>, table: &mut Vec<SpanData>) -> Vec<Tree> {
    fn span(table: &mut Vec<SpanData>, start: usize, end: usize) -> u32 {
        table.push([FILE, 0, start as u32, end as u32, SOURCE_CONTEXT]);
        (table.len() - 1) as u32
    }
    let is_punct = |c: u8| c.is_ascii_punctuation() && !b"()[]{}\"_".contains(&c);
    let bytes = &source.as_bytes()[..range.end];
    let mut open: Vec<(u32, u32, Vec<Tree>)> = vec![(INVISIBLE, 0, Vec::new())];
    let mut i = range.start;
    while i < bytes.len() {
        let start = i;
        let c = bytes[i];
        i += 1;
        let tree = match c {
            b' ' | b'\n' => continue,
            b'(' | b'[' | b'{' => {
                let delimiter = match c {
                    b'(' => PARENTHESIS,
                    b'[' => BRACKET,
                    _ => BRACE,
                };
                open.push((delimiter, span(table, start, i), Vec::new()));
                continue;
            }
            b')' | b']' | b'}' => {
                let (delimiter, open_span, trees) = open.pop().unwrap();
                let close = span(table, start, i);
                Tree::Group { delimiter, open: open_span, close, trees }
            }
            b'"' => {
                while bytes[i] != b'"' {
                    i += 1;
                }
                i += 1;
                let text = source[start + 1..i - 1].to_string();
                Tree::Literal { text, kind: STR, suffix: None, span: span(table, start, i) }
            }
            b'0'..=b'9' => {
                while i < bytes.len() && bytes[i].is_ascii_digit() {
                    i += 1;
                }
                let float = i + 1 < bytes.len() && bytes[i] == b'.' && bytes[i + 1].is_ascii_digit();
                if float {
                    i += 1;
                    while i < bytes.len() && bytes[i].is_ascii_digit() {
                        i += 1;
                    }
                }
                let kind = if float { FLOAT } else { INTEGER };
                Tree::Literal { text: source[start..i].to_string(), kind, suffix: None, span: span(table, start, i) }
            }
            c if c.is_ascii_alphabetic() || c == b'_' => {
                while i < bytes.len() && (bytes[i].is_ascii_alphanumeric() || bytes[i] == b'_') {
                    i += 1;
                }
                Tree::Ident { text: source[start..i].to_string(), raw: false, span: span(table, start, i) }
            }
            c if is_punct(c) => {
                let joint = i < bytes.len() && is_punct(bytes[i]);
                Tree::Punct { ch: c as char, joint, span: span(table, start, i) }
            }
            _ => panic!("the test lexer does not read {:?}", source),
        };
        open.last_mut().unwrap().2.push(tree);
    }
    assert_eq!(open.len(), 1, "unclosed group in {:?}", source);
    open.pop().unwrap().2
}

/// The protocol's token tree: every group, literal, punctuation and
/// identifier as a record of words in the array of its kind, and each
/// group's children as a range of `token_tree`, whose entries name a record
/// (its index, and its kind in the low two bits). Group 0 is the root.
#[derive(Default)]
struct FlatTree {
    subtree: Vec<u32>,
    literal: Vec<u32>,
    punct: Vec<u32>,
    ident: Vec<u32>,
    token_tree: Vec<u32>,
    text: Vec<String>,
}

impl FlatTree {
    /// `trees` under an invisible root at the call site, the groups breadth
    /// first, as the server's own writer orders them.
    fn new(trees: &[Tree]) -> FlatTree {
        let mut flat = FlatTree::default();
        flat.subtree.extend([CALL_SITE, CALL_SITE, INVISIBLE, 0, 0]);
        let mut queue = vec![(trees, 0)];
        let mut next = 0;
        while next < queue.len() {
            let (trees, group) = queue[next];
            next += 1;
            flat.subtree[5 * group + 3] = flat.token_tree.len() as u32;
            for tree in trees {
                let entry = match tree {
                    Tree::Group { delimiter, open, close, trees } => {
                        queue.push((&trees[..], flat.subtree.len() / 5));
                        flat.subtree.extend([*open, *close, *delimiter, 0, 0]);
                        (flat.subtree.len() / 5 - 1) << 2
                    }
                    Tree::Literal { text, kind, suffix, span } => {
                        let symbol = flat.text(text);
                        let suffix = suffix.as_ref().map_or(NO_SUFFIX, |s| flat.text(s));
                        flat.literal.extend([*span, symbol, *kind, suffix]);
                        (flat.literal.len() / 4 - 1) << 2 | 1
                    }
                    Tree::Punct { ch, joint, span } => {
                        flat.punct.extend([*span, *ch as u32, *joint as u32]);
                        (flat.punct.len() / 3 - 1) << 2 | 2
                    }
                    Tree::Ident { text, raw, span } => {
                        let name = flat.text(text);
                        flat.ident.extend([*span, name, *raw as u32]);
                        (flat.ident.len() / 3 - 1) << 2 | 3
                    }
                };
                flat.token_tree.push(entry as u32);
            }
            flat.subtree[5 * group + 4] = flat.token_tree.len() as u32;
        }
        flat
    }

    fn text(&mut self, text: &str) -> u32 {
        self.text.push(text.to_string());
        (self.text.len() - 1) as u32
    }

    fn to_json(&self) -> String {
        let texts: Vec<String> = self.text.iter().map(|t| json_string(t)).collect();
        format!(
            "{{\"subtree\":{:?},\"literal\":{:?},\"punct\":{:?},\"ident\":{:?},\"token_tree\":{:?},\"text\":[{}]}}",
            self.subtree,
            self.literal,
            self.punct,
            self.ident,
            self.token_tree,
            texts.join(",")
        )
    }

    fn from_json(json: &Json) -> FlatTree {
        let words = |key: &str| json.get(key).array().iter().map(Json::u32).collect();
        FlatTree {
            subtree: words("subtree"),
            literal: words("literal"),
            punct: words("punct"),
            ident: words("ident"),
            token_tree: words("token_tree"),
            text: json.get("text").array().iter().map(|t| t.str().to_string()).collect(),
        }
    }

    /// The children of `group`.
    fn trees(&self, group: usize) -> Vec<Tree> {
        let range = self.subtree[5 * group + 3] as usize..self.subtree[5 * group + 4] as usize;
        let text = |index: u32| self.text[index as usize].clone();
        let mut trees = Vec::new();
        for &entry in &self.token_tree[range] {
            let n = (entry >> 2) as usize;
            trees.push(match entry & 3 {
                0 => Tree::Group {
                    open: self.subtree[5 * n],
                    close: self.subtree[5 * n + 1],
                    delimiter: self.subtree[5 * n + 2],
                    trees: self.trees(n),
                },
                1 => Tree::Literal {
                    span: self.literal[4 * n],
                    text: text(self.literal[4 * n + 1]),
                    kind: self.literal[4 * n + 2],
                    suffix: Some(self.literal[4 * n + 3]).filter(|&s| s != NO_SUFFIX).map(text),
                },
                2 => Tree::Punct {
                    span: self.punct[3 * n],
                    ch: char::from_u32(self.punct[3 * n + 1]).unwrap(),
                    joint: self.punct[3 * n + 2] == 1,
                },
                _ => Tree::Ident {
                    span: self.ident[3 * n],
                    text: text(self.ident[3 * n + 1]),
                    raw: self.ident[3 * n + 2] == 1,
                },
            });
        }
        trees
    }
}

/// Source text for `trees`: tokens apart, but a joint punctuation right
/// against the punctuation after it, as in `::`.
fn render(trees: &[Tree]) -> String {
    let mut out = String::new();
    let mut glued = true;
    for tree in trees {
        if !glued || !matches!(tree, Tree::Punct { .. }) {
            out.push(' ');
        }
        glued = matches!(tree, Tree::Punct { joint: true, .. });
        match tree {
            Tree::Group { delimiter, trees, .. } => {
                let (open, close) = match *delimiter {
                    PARENTHESIS => ("(", ")"),
                    BRACE => ("{", "}"),
                    BRACKET => ("[", "]"),
                    _ => ("", ""),
                };
                out.push_str(open);
                out.push_str(&render(trees));
                out.push_str(close);
            }
            Tree::Ident { text, raw, .. } => out.push_str(&format!("{}{}", if *raw { "r#" } else { "" }, text)),
            Tree::Punct { ch, .. } => out.push(*ch),
            Tree::Literal { text, kind, suffix, .. } => {
                let quote = if *kind == STR { "\"" } else { "" };
                out.push_str(&format!("{}{}{}{}", quote, text, quote, suffix.as_deref().unwrap_or("")));
            }
        }
    }
    out.trim_start().to_string()
}

/// A running server with the proc-macro built by this toolchain.
struct Server {
    child: Child,
    stdin: ChildStdin,
    lines: Receiver<String>,
    dylib: PathBuf,
}

impl Server {
    /// The toolchain's server, checked to speak PROTOCOL_VERSION and set to
    /// the span mode editors use; nothing (with a message why) when the
    /// toolchain has no server or it speaks another version.
    fn start(test: &str) -> Option<Server> {
        let sysroot = run(rustc().arg("--print").arg("sysroot"));
        let program = PathBuf::from(sysroot.trim()).join("libexec").join("rust-analyzer-proc-macro-srv");
        if !program.is_file() {
            skip(test, &format!("the toolchain has no {}", program.display()));
            return None;
        }
        let mut child = Command::new(&program)
            .env("RUST_ANALYZER_INTERNALS_DO_NOT_USE", "this is unstable")
            .stdin(Stdio::piped())
            .stdout(Stdio::piped())
            .stderr(Stdio::piped())
            .spawn()
            .unwrap_or_else(|err| panic!("cannot run {}: {}", program.display(), err));
        let stdin = child.stdin.take().unwrap();
        let stdout = BufReader::new(child.stdout.take().unwrap());
        let (sender, lines) = mpsc::channel();
        thread::spawn(move || {
            for line in stdout.lines() {
                if line.ok().and_then(|line| sender.send(line).ok()).is_none() {
                    return;
                }
            }
        });
        let mut server = Server { child, stdin, lines, dylib: build_toolgate() };

        // A server of another protocol may answer otherwise, or not at all.
        let version = server.exchange("{\"ApiVersionCheck\":{}}");
        match version.as_ref().map(|v| v.get_opt("ApiVersionCheck").map(Json::number)) {
            Ok(Some(version)) if version == PROTOCOL_VERSION => {}
            Ok(Some(version)) => {
                skip(
                    test,
                    &format!("{} speaks protocol version {}, not {}", program.display(), version, PROTOCOL_VERSION),
                );
                return None;
            }
            _ => {
                skip(
                    test,
                    &format!(
                        "{} does not answer the version check of protocol {}",
                        program.display(),
                        PROTOCOL_VERSION
                    ),
                );
                return None;
            }
        }
        let config = server.request("{\"SetConfig\":{\"span_mode\":\"RustAnalyzer\"}}");
        assert_eq!(config.get("SetConfig").get("span_mode").str(), "RustAnalyzer");
        Some(server)
    }

    /// Sends one request line and reads the response line.
    fn exchange(&mut self, request: &str) -> Result<Json, String> {
        writeln!(self.stdin, "{}", request).and_then(|()| self.stdin.flush()).map_err(|err| err.to_string())?;
        let line = self.lines.recv_timeout(TIMEOUT).map_err(|err| format!("no response: {}", err))?;
        Json::parse(&line).ok_or_else(|| format!("not JSON: {}", line))
    }

    /// `exchange`, which must succeed.
    fn request(&mut self, request: &str) -> Json {
        match self.exchange(request) {
            Ok(response) => response,
            Err(err) => {
                // The server's own words, if it stopped.
                let _ = self.child.kill();
                let mut said = String::new();
                if let Some(mut stderr) = self.child.stderr.take() {
                    let _ = io::Read::read_to_string(&mut stderr, &mut said);
                }
                panic!("the proc-macro server failed on {}: {}\n{}", request, err, said);
            }
        }
    }

    fn list_macros(&mut self) -> Vec<(String, String)> {
        let request = format!("{{\"ListMacros\":{{\"dylib_path\":{}}}}}", json_string(&self.dylib.to_string_lossy()));
        let response = self.request(&request);
        let list = response.get("ListMacros").get("Ok").array();
        list.iter().map(|pair| (pair.array()[0].str().to_string(), pair.array()[1].str().to_string())).collect()
    }

    /// Expands `case` as an editor does for a crate named toolgate-tests
    /// (whose messages show a fixed date); returns the output and the span
    /// table it refers to.
    fn expand(&mut self, case: &Case) -> (Vec<Tree>, Vec<SpanData>) {
        let request = format!(
            "{{\"ExpandMacro\":{{\"lib\":{},\"env\":[[\"CARGO_PKG_NAME\",\"toolgate-tests\"]],\"current_dir\":null,\
             \"macro_body\":{},\"macro_name\":{},\"attributes\":{},\
             \"has_global_spans\":{{\"def_site\":{},\"call_site\":{},\"mixed_site\":{}}},\"span_data_table\":{:?}}}}}",
            json_string(&self.dylib.to_string_lossy()),
            FlatTree::new(&case.input).to_json(),
            json_string(case.name),
            case.arguments.as_ref().map_or("null".to_string(), |a| FlatTree::new(a).to_json()),
            DEF_SITE,
            CALL_SITE,
            MIXED_SITE,
            case.table.iter().flatten().collect::<Vec<_>>()
        );
        let response = self.request(&request);
        let result = response.get("ExpandMacroExtended");
        let ok = result.get_opt("Ok").unwrap_or_else(|| panic!("{} failed: {:?}", case.source, result));
        let words: Vec<u32> = ok.get("span_data_table").array().iter().map(Json::u32).collect();
        let spans = words.chunks(5).map(|w| [w[0], w[1], w[2], w[3], w[4]]).collect();
        (FlatTree::from_json(ok.get("tree")).trees(0), spans)
    }
}

impl Drop for Server {
    fn drop(&mut self) {
        let _ = self.child.kill();
        let _ = self.child.wait();
    }
}

/// A macro call as the user wrote it (`source`), and the request's parts:
/// the function-like macro's arguments or the attribute's item (`input`),
/// an attribute's arguments, and the span table, whose first records are
/// the three spans of the call (its whole range, with the context of each).
struct Case {
    name: &'static str,
    source: String,
    input: Vec<Tree>,
    arguments: Option<Vec<Tree>>,
    table: Vec<SpanData>,
}

impl Case {
    /// `toolgate::cfg!(input)` for `name` "cfg" (with no `arguments`), or
    /// `#[toolgate::name(arguments)] input`.
    fn new(name: &'static str, arguments: Option<&str>, input: &str) -> Case {
        let source = match arguments {
            None => format!("toolgate::{}!({})", name, input),
            Some(arguments) => format!("#[toolgate::{}({})] {}", name, arguments, input),
        };
        let whole = |context| [FILE, 0, 0, source.len() as u32, context];
        let mut table = vec![whole(DEF_SITE_CONTEXT), whole(CALL_SITE_CONTEXT), whole(MIXED_SITE_CONTEXT)];
        let (input_range, arguments) = match arguments {
            None => (source.len() - 1 - input.len()..source.len() - 1, None),
            Some(a) => {
                let start = name.len() + 13;
                let arguments = lex(&source, start..start + a.len(), &mut table);
                (source.len() - input.len()..source.len(), Some(arguments))
            }
        };
        let input = lex(&source, input_range, &mut table);
        Case { name, source, input, arguments, table }
    }
}

/// Says why a test did not run, past the test harness's output capture.
fn skip(test: &str, reason: &str) {
    let _ = writeln!(io::stderr(), "{}: skipped: {}", test, reason);
}

/// The channel of the toolchain that built the proc-macro (and runs the
/// server): "stable", "beta" or "nightly" (a dev build counts as nightly).
fn channel() -> &'static str {
    let version = run(rustc().arg("-vV"));
    let release = version.lines().find_map(|line| line.strip_prefix("release: ")).unwrap();
    if release.contains("-beta") {
        "beta"
    } else if release.contains('-') {
        "nightly"
    } else {
        "stable"
    }
}

#[test]
fn the_server_lists_every_macro_of_the_core() {
    let mut server = match Server::start("the_server_lists_every_macro_of_the_core") {
        Some(server) => server,
        None => return,
    };
    let listed = server.list_macros();
    let expected: Vec<(String, String)> = core_macros()
        .into_iter()
        .map(|(name, attribute)| (name, if attribute { "Attr" } else { "FuncLike" }.to_string()))
        .collect();
    assert_eq!(listed, expected);
}

#[test]
fn each_macro_expands_in_the_server() {
    let mut server = match Server::start("each_macro_expands_in_the_server") {
        Some(server) => server,
        None => return,
    };
    let kept = "# [allow (clippy :: incompatible_msrv)] fn f () {}";
    let channel = channel();
    let on = |name: &str| if channel == name { kept } else { "" };
    // (macro, attribute arguments or none for cfg!, input, output)
    let cases: &[(&str, Option<&str>, &str, &str)] = &[
        ("stable", Some(""), "fn f() {}", on("stable")),
        ("beta", Some(""), "fn f() {}", on("beta")),
        ("nightly", Some(""), "fn f() {}", on("nightly")),
        ("since", Some("1.0"), "fn f() {}", kept),
        ("since", Some("1.0.1"), "fn f() {}", kept),
        ("before", Some("1.0"), "fn f() {}", ""),
        ("not", Some("since(1.0)"), "fn f() {}", ""),
        ("any", Some("before(1.0), since(1.1)"), "fn f() {}", kept),
        ("all", Some("since(1.0), before(1.0)"), "fn f() {}", ""),
        ("attr", Some("all(), const"), "fn f() {}", "# [allow (clippy :: incompatible_msrv)] const fn f () {}"),
        (
            "attr",
            Some("since(1.0), derive(Debug), repr(C)"),
            "struct S;",
            "# [allow (clippy :: incompatible_msrv)] # [cfg_attr (all () , derive (Debug) , repr (C))] struct S ;",
        ),
        ("attr", Some("any(), const"), "fn f() {}", "fn f () {}"),
        ("cfg", None, "all()", "true"),
        ("cfg", None, "not(since(1.0))", "false"),
    ];
    for &(name, attribute, input, expected) in cases {
        let case = Case::new(name, attribute, input);
        let (output, _) = server.expand(&case);
        assert_eq!(render(&output), expected, "{}", case.source);
    }
}

/// A malformed selector becomes `::core::compile_error!` with the message
/// at the offending token. The server runs no rustc, so no `--edition` is
/// there to read: the path root takes the way of an edition 2015 crate, a
/// `::` at the offending token's place that resolves at the macro's mixed
/// site, where `::core` names the crate `core`.
#[test]
fn malformed_selectors_are_errors_at_their_tokens_in_the_server() {
    let test = "malformed_selectors_are_errors_at_their_tokens_in_the_server";
    let mut server = match Server::start(test) {
        Some(server) => server,
        None => return,
    };
    let keywords = keyword_message();
    // (macro, attribute arguments or none for cfg!, input, the offending
    // token, message)
    let cases: &[(&str, Option<&str>, &str, &str, &str)] = &[
        ("cfg", None, "since(x)", "x", "expected rustc release number like 1.85, or nightly date like 2025-02-25"),
        ("cfg", None, "stable(x)", "x", "expected rustc release number, like 1.31"),
        ("cfg", None, "any(beta, newest)", "newest", &keywords),
        (
            "since",
            Some("x"),
            "fn f() {}",
            "x",
            "expected rustc release number like 1.85, or nightly date like 2025-02-25",
        ),
    ];
    for &(name, attribute, input, offending, message) in cases {
        let case = Case::new(name, attribute, input);
        let (output, spans) = server.expand(&case);
        assert_eq!(render(&output), format!(":: core :: compile_error ! {{\"{}\"}}", message), "{}", case.source);

        let tokens = &case.table[3..];
        let at = *tokens.iter().find(|s| &case.source[s[2] as usize..s[3] as usize] == offending).unwrap();
        let [file, node, start, end, _] = at;
        let mut output_spans = Vec::new();
        flatten(&output, &mut output_spans);
        for (i, &(span, closing)) in output_spans.iter().enumerate() {
            let expected = if i < 2 { [file, node, start, end, MIXED_SITE_CONTEXT] } else { at };
            assert_eq!(spans[span as usize], expected, "{}: token {} (closing: {})", case.source, i, closing);
        }
    }
}

/// The spans of `trees` in order, a group's closing span after its
/// contents (with `true` beside it).
fn flatten(trees: &[Tree], out: &mut Vec<(u32, bool)>) {
    for tree in trees {
        out.push((tree.span(), false));
        if let Tree::Group { close, trees, .. } = tree {
            flatten(trees, out);
            out.push((*close, true));
        }
    }
}

/// JSON values, as much as the protocol's responses need.
#[derive(Debug)]
enum Json {
    Null,
    True,
    False,
    Number(f64),
    String(String),
    Array(Vec<Json>),
    Object(Vec<(String, Json)>),
}

impl Json {
    /// The JSON value `text` holds, or nothing when it is not one.
    fn parse(text: &str) -> Option<Json> {
        let mut chars = text.chars().peekable();
        let value = Json::value(&mut chars)?;
        if chars.all(char::is_whitespace) {
            Some(value)
        } else {
            None
        }
    }

    fn value(chars: &mut std::iter::Peekable<std::str::Chars>) -> Option<Json> {
        while chars.next_if(|c| c.is_whitespace()).is_some() {}
        Some(match chars.next()? {
            '{' => {
                let mut fields = Vec::new();
                loop {
                    while chars.next_if(|c| c.is_whitespace() || *c == ',').is_some() {}
                    if chars.next_if_eq(&'}').is_some() {
                        break Json::Object(fields);
                    }
                    let key = match Json::value(chars)? {
                        Json::String(key) => key,
                        _ => return None,
                    };
                    while chars.next_if(|c| c.is_whitespace()).is_some() {}
                    if chars.next() != Some(':') {
                        return None;
                    }
                    fields.push((key, Json::value(chars)?));
                }
            }
            '[' => {
                let mut items = Vec::new();
                loop {
                    while chars.next_if(|c| c.is_whitespace() || *c == ',').is_some() {}
                    if chars.next_if_eq(&']').is_some() {
                        break Json::Array(items);
                    }
                    items.push(Json::value(chars)?);
                }
            }
            '"' => {
                let mut s = String::new();
                loop {
                    match chars.next()? {
                        '"' => break Json::String(s),
                        '\\' => match chars.next()? {
                            'n' => s.push('\n'),
                            't' => s.push('\t'),
                            'r' => s.push('\r'),
                            'b' => s.push('\u{8}'),
                            'f' => s.push('\u{c}'),
                            'u' => {
                                let hex: String = chars.by_ref().take(4).collect();
                                s.push(char::from_u32(u32::from_str_radix(&hex, 16).ok()?).unwrap_or('\u{fffd}'));
                            }
                            other => s.push(other),
                        },
                        c => s.push(c),
                    }
                }
            }
            c => {
                let mut word = c.to_string();
                while let Some(c) = chars.next_if(|c| c.is_ascii_alphanumeric() || "+-.".contains(*c)) {
                    word.push(c);
                }
                match &word[..] {
                    "null" => Json::Null,
                    "true" => Json::True,
                    "false" => Json::False,
                    number => Json::Number(number.parse().ok()?),
                }
            }
        })
    }

    fn get_opt(&self, key: &str) -> Option<&Json> {
        match self {
            Json::Object(fields) => fields.iter().find(|(k, _)| k == key).map(|(_, v)| v),
            _ => None,
        }
    }

    fn get(&self, key: &str) -> &Json {
        self.get_opt(key).unwrap_or_else(|| panic!("no {:?} in the server's response {:?}", key, self))
    }

    fn array(&self) -> &[Json] {
        match self {
            Json::Array(items) => items,
            _ => panic!("not an array: {:?}", self),
        }
    }

    fn str(&self) -> &str {
        match self {
            Json::String(s) => s,
            _ => panic!("not a string: {:?}", self),
        }
    }

    fn number(&self) -> f64 {
        match self {
            Json::Number(n) => *n,
            _ => f64::NAN,
        }
    }

    fn u32(&self) -> u32 {
        let n = self.number();
        assert!(n >= 0.0 && n <= u32::MAX as f64 && n.fract() == 0.0, "not a u32: {:?}", self);
        n as u32
    }
}

/// `s` as a JSON string.
fn json_string(s: &str) -> String {
    let mut out = String::from("\"");
    for c in s.chars() {
        match c {
            '"' => out.push_str("\\\""),
            '\\' => out.push_str("\\\\"),
            c if (c as u32) < 0x20 => out.push_str(&format!("\\u{:04x}", c as u32)),
            c => out.push(c),
        }
    }
    out.push('"');
    out
}
