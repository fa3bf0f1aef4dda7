// Rejected by the compiler with a diagnostic, though it still returns tokens.
fn f() { let _ = foo"bar"; }
