// Releases, nightly dates and bounds. These messages cover the contents of
// the parentheses, and the examples of today's date read 2025-02-25 in a
// crate named toolgate-tests.

// Dates.
const _: bool = toolgate::cfg!(nightly(2025-13-01));
const _: bool = toolgate::cfg!(nightly(2025-01));
const _: bool = toolgate::cfg!(nightly("2025-01-01"));
const _: bool = toolgate::cfg!(since(3000-01-01));
const _: bool = toolgate::cfg!(since(1));

// Releases.
const _: bool = toolgate::cfg!(stable(2.0));
const _: bool = toolgate::cfg!(stable(1.x));
const _: bool = toolgate::cfg!(since(1.34.x));
const _: bool = toolgate::cfg!(before(1.65536));

// Bounds that are neither.
const _: bool = toolgate::cfg!(since());
const _: bool = toolgate::cfg!(since(x));
const _: bool = toolgate::cfg!(before(-1));
const _: bool = toolgate::cfg!(before("1.34"));

fn main() {}
