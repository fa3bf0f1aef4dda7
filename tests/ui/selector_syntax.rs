// The selector language: keywords, parentheses and commas.

const _: bool = toolgate::cfg!(Stable);
const _: bool = toolgate::cfg!(r#stable);
const _: bool = toolgate::cfg!(1.34);
const _: bool = toolgate::cfg!((stable));
const _: bool = toolgate::cfg!(since);
const _: bool = toolgate::cfg!(since[1.34]);
const _: bool = toolgate::cfg!(stable(1.34) beta);
const _: bool = toolgate::cfg!(since(1.34,,));
const _: bool = toolgate::cfg!(since(1.34 x));
const _: bool = toolgate::cfg!(any(stable beta));
const _: bool = toolgate::cfg!(any(beta(1.0)));
const _: bool = toolgate::cfg!(any(,stable));
const _: bool = toolgate::cfg!(all(stable, not(nightly(2025-01-01) x)));

fn main() {}
