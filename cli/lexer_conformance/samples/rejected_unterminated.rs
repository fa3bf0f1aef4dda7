// Rejected by the compiler: a string that never ends is a fatal lexer error.
fn f() { "open }
