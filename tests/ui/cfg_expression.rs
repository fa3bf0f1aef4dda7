// `cfg!` takes exactly one selector.

fn main() {
    let _ = toolgate::cfg!();
    let _ = toolgate::cfg!(stable, beta);
    let _ = toolgate::cfg!(not());
}
