//! Which of the core's sources are compiled at which optimisation level,
//! and how they are grouped into translation units for the compilers that
//! can run at once.

use super::compiler::OptLevel;

/// The sources every invocation runs most (the host wrappers they inline, the
/// token cursor, the release and bound readers) are built at -O1: at -O0
/// they cost up to 25,000 more instructions per invocation, and -O2 is no
/// faster. The rest is built at -Og, which compiles in half the time of -O1
/// (-O0 would compile in a third less again, but costs 6,000 more
/// instructions per `cfg!` and 1,100 per `#[since]`). The selector parser is
/// at -O1 too (400 to 1,100 instructions less per `cfg!`), in two sources
/// (expr.cpp, list.cpp), as in one it would be the longest unit of a clean
/// build. The leaf readers (leaf.cpp) stay at -Og. The host wrappers that
/// are compiled once (host.cpp: making and copying trees and streams) stay at
/// -Og too: at -O1 they save nothing per invocation. `CXXFLAGS` come later on
/// the command line and win.
const HOT_SOURCES: &[&str] =
    &["bound.cpp", "entry.cpp", "expr.cpp", "iter.cpp", "list.cpp", "release.cpp", "token.cpp"];

/// What compiling a source adds to its unit, in millions of instructions
/// at -Og and at -O1: its compile alone less the unit's cost, but no less
/// than a third of it, measured with g++ 12 (cachegrind over the compiler
/// and the assembler; merged units come within 10 % of the sums). A source
/// not listed is estimated from its size.
const SOURCE_COSTS: &[(&str, u64, u64)] = &[
    ("alloc.cpp", 27, 28),
    ("attr.cpp", 166, 234),
    ("bound.cpp", 85, 112),
    ("check.cpp", 25, 28),
    ("constfn.cpp", 420, 1132),
    ("date.cpp", 93, 152),
    ("entry.cpp", 47, 51),
    ("env.cpp", 32, 34),
    ("error.cpp", 146, 239),
    ("expand.cpp", 279, 421),
    ("expr.cpp", 274, 391),
    ("host.cpp", 128, 188),
    ("iter.cpp", 107, 266),
    ("leaf.cpp", 133, 228),
    ("lib.cpp", 137, 226),
    ("list.cpp", 172, 315),
    ("msrv.cpp", 450, 867),
    ("release.cpp", 81, 99),
    ("schedule.cpp", 51, 57),
    ("text.cpp", 41, 48),
    ("time.cpp", 56, 60),
    ("token.cpp", 176, 325),
    ("version.cpp", 33, 33),
];

/// What every unit costs whatever its sources, in millions of instructions
/// at -Og and at -O1: starting the compiler and its code generator (about
/// 60 M for a unit of one small function) and reading the shared headers.
/// Compiled one by one, the 20 sources cost 2,660 M (-Og) and 2,450 M (-O1)
/// more than in one unit.
fn unit_cost(level: OptLevel) -> u64 {
    match level {
        OptLevel::Og => 140,
        OptLevel::O1 => 129,
    }
}

/// One source of the core: its layer's directory, its level, and what it
/// adds to a unit's cost. Its file name alone (`iter.cpp`) names it in the
/// tables above.
pub struct Source {
    pub layer: String,
    pub name: String,
    pub level: OptLevel,
    cost: u64,
}

impl Source {
    /// The source `layer/name` of `size` bytes.
    pub fn new(layer: String, name: String, size: u64) -> Source {
        let level = if HOT_SOURCES.contains(&name.as_str()) { OptLevel::O1 } else { OptLevel::Og };
        let mut cost = match level {
            OptLevel::Og => size / 25,
            OptLevel::O1 => size / 12,
        };
        for &(known, og, o1) in SOURCE_COSTS {
            if known == name {
                cost = if level == OptLevel::O1 { o1 } else { og };
            }
        }
        Source { layer, name, level, cost }
    }
}

/// A translation unit: one or more sources (indices) compiled at one level,
/// and its estimated cost.
pub struct Unit {
    pub level: OptLevel,
    cost: u64,
    pub sources: Vec<usize>,
}

/// Groups the sources into translation units so that, with `jobs` compilers
/// at once, the costliest unit costs least: at least one unit per level, at
/// most `jobs` units in all, and of two plans that finish alike the one with
/// fewer units, which costs less CPU. A unit of more than one source is
/// compiled as one file that includes them all, paying the cost of starting
/// the compiler and reading the shared headers once.
pub fn units(sources: &[Source], jobs: usize) -> Vec<Unit> {
    let mut hot: Vec<usize> = Vec::new();
    let mut cold: Vec<usize> = Vec::new();
    // Each level's sources, costliest first, equal costs in name order.
    for index in 0..sources.len() {
        let source = &sources[index];
        let order = if source.level == OptLevel::O1 { &mut hot } else { &mut cold };
        let mut at = order.len();
        while at > 0 && sources[order[at - 1]].cost < source.cost {
            at -= 1;
        }
        order.insert(at, index);
    }
    let levels = usize::from(!hot.is_empty()) + usize::from(!cold.is_empty());
    let slots = if jobs > levels { jobs } else { levels };
    let mut best = (u64::MAX, 0, 0);
    for hot_count in usize::from(!hot.is_empty())..hot.len() + 1 {
        for cold_count in usize::from(!cold.is_empty())..cold.len() + 1 {
            if hot_count + cold_count > slots {
                break;
            }
            let (hot_longest, cold_longest) =
                (longest_unit(&split(&hot, hot_count, sources)), longest_unit(&split(&cold, cold_count, sources)));
            let longest = if hot_longest > cold_longest { hot_longest } else { cold_longest };
            let (best_longest, best_hot, best_cold) = best;
            if longest < best_longest || longest == best_longest && hot_count + cold_count < best_hot + best_cold {
                best = (longest, hot_count, cold_count);
            }
        }
    }
    let mut units = split(&hot, best.1, sources);
    units.append(&mut split(&cold, best.2, sources));
    units
}

/// The cost of the costliest of `units`.
fn longest_unit(units: &[Unit]) -> u64 {
    let mut longest = 0;
    for unit in units {
        if unit.cost > longest {
            longest = unit.cost;
        }
    }
    longest
}

/// Splits the sources `order` (of one level, costliest first) into `count`
/// units, each source going to the unit with the least cost so far.
fn split(order: &[usize], count: usize, sources: &[Source]) -> Vec<Unit> {
    let mut units = Vec::new();
    for _ in 0..count {
        let level = sources[order[0]].level;
        units.push(Unit { level, cost: unit_cost(level), sources: Vec::new() });
    }
    for &index in order {
        let mut smallest = 0;
        for candidate in 1..units.len() {
            if units[candidate].cost < units[smallest].cost {
                smallest = candidate;
            }
        }
        units[smallest].cost += sources[index].cost;
        units[smallest].sources.push(index);
    }
    units
}
