// `attr`: the selector, a comma, then `const` or attributes. The arguments
// are checked whatever the selector's value.

#[toolgate::attr]
struct NoArguments;

#[toolgate::attr(inline)]
fn no_selector() {}

#[toolgate::attr(stable)]
struct NoComma;

#[toolgate::attr(stable,)]
struct NoAttributes;

#[toolgate::attr(all(), const, inline)]
fn const_with_an_attribute() {}

#[toolgate::attr(any(), const inline)]
fn const_followed_by_a_word() {}

// `const` needs a function, where the selector holds.
#[toolgate::attr(all(), const)]
struct NotAFunction;

#[toolgate::attr(all(), const)]
mod functions_inside_do_not_count {
    fn f() {}
}

fn main() {}
