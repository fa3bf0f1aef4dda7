// The selector attributes. A message about the attribute as a whole points at
// the attribute; one about its arguments points at those tokens. The item is
// removed either way.

#[toolgate::since]
fn since_without_parentheses() {}

#[toolgate::before()]
fn before_with_empty_parentheses() {}

#[toolgate::all()]
fn all_with_empty_parentheses() {}

#[toolgate::beta(1.34)]
fn beta_takes_no_argument() {}

#[toolgate::since(beta)]
fn a_word_for_a_bound() {}

#[toolgate::not(stable, beta)]
fn two_selectors_in_not() {}

#[toolgate::any(stable beta)]
fn a_missing_comma() {}

fn main() {}
