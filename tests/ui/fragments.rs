// Arguments passed through `macro_rules!` fragments arrive in invisible
// groups: a message over a whole fragment points at the fragment's place in
// the macro, one about a token inside it at that token.

macro_rules! since {
    ($bound:expr) => {
        const _: bool = toolgate::cfg!(since($bound));
    };
}

macro_rules! select {
    ($selector:meta) => {
        #[toolgate::attr($selector, derive(Debug))]
        struct Decorated;
    };
}

since!(2.0);
since!(x);
select!(since = 1.34);

fn main() {}
