//! The Rust host's copy of the C ABI against the header it copies: the host
//! table and the token record must list the same fields in the same order
//! with the same types, or the core and the host read each other's values
//! from the wrong places without any compiler noticing.

use std::fs;
use std::path::Path;

/// C scalar types of the header and the Rust types that stand for them in
/// host/src/abi.rs.
const SCALARS: &[(&str, &str)] =
    &[("void", "()"), ("char", "u8"), ("uint8_t", "u8"), ("uint32_t", "u32"), ("size_t", "usize")];

/// The C structs and their Rust copies: each pair is compared field by field,
/// and the Rust name stands for the C one in fields and parameters.
const STRUCTS: &[(&str, &str)] = &[
    ("tg_span", "SpanId"),
    ("tg_tree", "TreeId"),
    ("tg_stream", "StreamId"),
    ("tg_iter", "IterId"),
    ("tg_str", "Str"),
    ("tg_token", "Token"),
    ("tg_host", "Host"),
];

/// The header's enumerators and the Rust constants that copy them.
const CONSTANTS: &[(&str, &str)] = &[
    ("TG_GROUP", "KIND_GROUP"),
    ("TG_IDENT", "KIND_IDENT"),
    ("TG_PUNCT", "KIND_PUNCT"),
    ("TG_LITERAL", "KIND_LITERAL"),
    ("TG_END", "KIND_END"),
    ("TG_PARENTHESIS", "PARENTHESIS"),
    ("TG_BRACE", "BRACE"),
    ("TG_BRACKET", "BRACKET"),
    ("TG_NONE", "NONE"),
    ("TG_ALONE", "SPACING_ALONE"),
    ("TG_JOINT", "SPACING_JOINT"),
    ("TG_ATTRIBUTE_MACRO", "ATTRIBUTE_MACRO"),
    ("TG_FUNCTION_MACRO", "FUNCTION_MACRO"),
    ("TG_TOKEN_KIND_BITS", "TOKEN_KIND_BITS"),
    ("TG_TOKEN_SPACING_BITS", "TOKEN_SPACING_BITS"),
];

/// A field as both sides are compared: its name and its type in Rust terms.
#[derive(Debug, PartialEq)]
struct Field {
    name: String,
    ty: String,
}

fn read(path: &str) -> String {
    let path = Path::new(env!("CARGO_MANIFEST_DIR")).join(path);
    fs::read_to_string(&path).unwrap_or_else(|e| panic!("cannot read {}: {}", path.display(), e))
}

/// `text` without `/* */` and `//` comments.
fn strip_comments(text: &str) -> String {
    let mut out = String::new();
    let mut rest = text;
    while !rest.is_empty() {
        if let Some(after) = rest.strip_prefix("/*") {
            rest = &after[after.find("*/").map_or(after.len(), |end| end + 2)..];
            out.push(' ');
        } else if let Some(after) = rest.strip_prefix("//") {
            rest = &after[after.find('\n').unwrap_or(after.len())..];
        } else {
            let ch = rest.chars().next().unwrap();
            out.push(ch);
            rest = &rest[ch.len_utf8()..];
        }
    }
    out
}

/// The text between the braces that follow the first occurrence of `opening`.
fn body<'a>(source: &'a str, opening: &str) -> &'a str {
    let start = source.find(opening).unwrap_or_else(|| panic!("`{}` not found", opening)) + opening.len();
    let end = start + source[start..].find('}').unwrap();
    &source[start..end]
}

/// Splits `text` at top-level `separator`s (not inside parentheses).
fn split_top_level(text: &str, separator: char) -> Vec<String> {
    let mut parts = vec![String::new()];
    let mut depth = 0;
    for ch in text.chars() {
        match ch {
            '(' => depth += 1,
            ')' => depth -= 1,
            _ => {}
        }
        if ch == separator && depth == 0 {
            parts.push(String::new());
        } else {
            parts.last_mut().unwrap().push(ch);
        }
    }
    parts.into_iter().map(|p| p.split_whitespace().collect::<Vec<_>>().join(" ")).filter(|p| !p.is_empty()).collect()
}

/// The Rust type for C type `ty` (`const tg_token**` is `*mut *const Token`).
fn rust_type(ty: &str) -> String {
    let ty = ty.trim();
    let stars = ty.matches('*').count();
    let base = ty.trim_end_matches(['*', ' ']);
    let (constant, base) = match base.strip_prefix("const ") {
        Some(base) => (true, base.trim()),
        None => (false, base),
    };
    let mapped = SCALARS
        .iter()
        .chain(STRUCTS)
        .find(|(c, _)| *c == base)
        .map(|(_, rust)| *rust)
        .unwrap_or_else(|| panic!("no Rust type is written for the C type `{}`", base));
    if stars == 0 {
        return mapped.to_string();
    }
    if base == "void" && stars == 1 && !constant {
        return "Ctx".to_string();
    }
    let mut out = "*mut ".repeat(stars - 1);
    out.push_str(if constant { "*const " } else { "*mut " });
    out.push_str(mapped);
    out
}

/// Splits a C declaration `type name` into the two.
fn c_declaration(decl: &str) -> (String, String) {
    let at = decl.rfind(|c: char| !(c.is_alphanumeric() || c == '_')).expect("a C declaration has a type");
    (decl[..=at].to_string(), decl[at + 1..].to_string())
}

/// How the header opens a function pointer's name.
const CALLBACK_OPEN: &str = "(TG_CALL*";

/// The fields of C struct `name` of the header.
fn c_fields(header: &str, name: &str) -> Vec<Field> {
    let members = body(header, &format!("typedef struct {} {{", name));
    split_top_level(members, ';')
        .iter()
        .map(|member| match member.find(CALLBACK_OPEN) {
            // A function pointer in the C convention, which every one must
            // name: `ret (TG_CALL* name)(type param, ...)`.
            Some(open) => {
                let close = open + member[open..].find(')').unwrap();
                let params = &member[close + 1..].trim().trim_start_matches('(').trim_end_matches(')');
                let params: Vec<String> =
                    params.split(',').map(|param| rust_type(&c_declaration(param.trim()).0)).collect();
                let ret = rust_type(&member[..open]);
                let mut ty = format!("extern \"C\" fn({})", params.join(", "));
                if ret != "()" {
                    ty.push_str(&format!(" -> {}", ret));
                }
                Field { name: member[open + CALLBACK_OPEN.len()..close].trim().to_string(), ty }
            }
            None => {
                let (ty, name) = c_declaration(member);
                Field { name, ty: rust_type(&ty) }
            }
        })
        .collect()
}

/// The fields of Rust struct `name` of host/src/abi.rs.
fn rust_fields(host: &str, name: &str) -> Vec<Field> {
    let members = body(host, &format!("struct {} {{", name));
    split_top_level(members, ',')
        .iter()
        .map(|member| {
            let colon = member.find(':').expect("a Rust field has a type");
            let ty = member[colon + 1..].trim().replace(" ,", ",").replace("( ", "(").replace(" )", ")");
            Field {
                name: member[..colon].trim().trim_start_matches("pub(crate) ").trim_start_matches("pub ").to_string(),
                ty,
            }
        })
        .collect()
}

#[test]
fn the_rust_host_declares_the_headers_structs() {
    let header = strip_comments(&read("core/include/toolgate/toolgate.h"));
    let host = strip_comments(&read("host/src/abi.rs"));
    for (c, rust) in STRUCTS {
        let (c_side, rust_side) = (c_fields(&header, c), rust_fields(&host, rust));
        assert!(!c_side.is_empty(), "{} has no fields", c);
        for i in 0..c_side.len().max(rust_side.len()) {
            assert_eq!(
                c_side.get(i),
                rust_side.get(i),
                "field {} of {} (toolgate.h) and {} (host/src/abi.rs) differ",
                i,
                c,
                rust
            );
        }
    }
}

/// The value after `prefix` up to the first character not a digit.
fn number_after(source: &str, prefix: &str) -> Option<String> {
    let start = source.find(prefix)? + prefix.len();
    Some(source[start..].chars().take_while(|c| c.is_ascii_digit()).collect())
}

#[test]
fn the_rust_host_copies_the_headers_constants() {
    let header = strip_comments(&read("core/include/toolgate/toolgate.h"));
    let host = strip_comments(&read("host/src/abi.rs"));
    for (c, rust) in CONSTANTS {
        let c_value = number_after(&header, &format!("{} = ", c));
        assert!(c_value.is_some(), "{} is not in toolgate.h", c);
        assert_eq!(c_value, number_after(&host, &format!("const {}: u8 = ", rust)), "{} and {}", c, rust);
    }
}

#[test]
fn the_host_operations_list_follows_the_struct() {
    // The list that forwarding hosts and the core's layout checks expand.
    let header = strip_comments(&read("core/include/toolgate/toolgate.h"));
    let start = header.find("#define TG_HOST_OPERATIONS(X)").expect("the operations list");
    let end = start + header[start..].find("\n\n").unwrap_or(header.len() - start);
    let listed: Vec<&str> = header[start..end].split("X(").skip(1).map(|op| op.split(')').next().unwrap()).collect();
    let declared: Vec<String> = c_fields(&header, "tg_host").into_iter().skip(1).map(|f| f.name).collect();
    assert_eq!(listed, declared);
}

#[test]
fn c_types_map_to_rust_types() {
    for (c, rust) in [
        ("uint8_t", "u8"),
        ("void*", "Ctx"),
        ("tg_tree*", "*mut TreeId"),
        ("const char*", "*const u8"),
        ("const tg_token**", "*mut *const Token"),
    ] {
        assert_eq!(rust_type(c), rust, "{}", c);
    }
}
