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

/// One source of the core: its layer's directory, its level, what it adds
/// to a unit's cost, and the unit it is planned into. Its file name alone
/// (`iter.cpp`) names it in the tables above.
#[derive(Clone, Copy)]
pub struct Source {
    pub layer: &'static str,
    pub name: &'static str,
    pub level: OptLevel,
    cost: u64,
    pub unit: usize,
    /// While the sources of a level are split into units: the cost so far
    /// of the unit whose number within the level is this source's index
    /// within the level (a level has at least as many sources as units).
    load: u64,
}

impl Source {
    /// The source `layer/name` of `size` bytes.
    pub fn new(layer: &'static str, name: &'static str, size: u64) -> Source {
        let mut level = OptLevel::Og;
        for hot in HOT_SOURCES {
            if *hot == name {
                level = OptLevel::O1;
            }
        }
        let mut cost = match level {
            OptLevel::Og => size / 25,
            OptLevel::O1 => size / 12,
        };
        for &(known, og, o1) in SOURCE_COSTS {
            if known == name {
                cost = if matches!(level, OptLevel::O1) { o1 } else { og };
            }
        }
        Source { layer, name, level, cost, unit: 0, load: 0 }
    }
}

/// Groups the sources into translation units so that, with `jobs` compilers
/// at once, the costliest unit costs least: at least one unit per level, at
/// most `jobs` units in all, and of two plans that finish alike the one with
/// fewer units, which costs less CPU. The sources are put in the order of
/// the plan (the -O1 ones first, each level's costliest first, equal costs
/// in the order they came), which is the order of each unit's sources, and
/// each source's `unit` is set to its unit's number; returns the number of
/// units. A unit of more than one source is compiled as one file that
/// includes them all, paying the cost of starting the compiler and reading
/// the shared headers once.
pub fn units(sources: &mut [Source], jobs: usize) -> usize {
    let mut hot = 0;
    for next in 0..sources.len() {
        let source = sources[next];
        let source_hot = matches!(source.level, OptLevel::O1);
        let mut at = next;
        // Back past the sources it goes before: the -O1 sources first, each
        // level's costliest first.
        while at > 0 {
            let before_hot = matches!(sources[at - 1].level, OptLevel::O1);
            if !(source_hot && !before_hot || source_hot == before_hot && source.cost > sources[at - 1].cost) {
                break;
            }
            sources[at] = sources[at - 1];
            at -= 1;
        }
        sources[at] = source;
        hot += usize::from(source_hot);
    }
    let all = sources.len();
    let levels = usize::from(hot > 0) + usize::from(all > hot);
    let slots = if jobs > levels { jobs } else { levels };
    let (mut best_longest, mut best_hot, mut best_cold) = (u64::MAX, 0, 0);
    for hot_count in usize::from(hot > 0)..hot + 1 {
        for cold_count in usize::from(all > hot)..all - hot + 1 {
            if hot_count + cold_count > slots {
                break;
            }
            let hot_longest = split(sources, 0, hot, 0, hot_count);
            let cold_longest = split(sources, hot, all, hot_count, cold_count);
            let longest = if hot_longest > cold_longest { hot_longest } else { cold_longest };
            if longest < best_longest || longest == best_longest && hot_count + cold_count < best_hot + best_cold {
                (best_longest, best_hot, best_cold) = (longest, hot_count, cold_count);
            }
        }
    }
    split(sources, 0, hot, 0, best_hot);
    split(sources, hot, all, best_hot, best_cold);
    best_hot + best_cold
}

/// Splits the sources of one level, `start..end`, into `count` units
/// numbered from `first`, each source going to the unit with the least cost
/// so far; returns the cost of the costliest unit.
fn split(sources: &mut [Source], start: usize, end: usize, first: usize, count: usize) -> u64 {
    for unit in start..start + count {
        sources[unit].load = unit_cost(sources[start].level);
    }
    let mut longest = 0;
    for index in start..end {
        let mut smallest = start;
        for candidate in start + 1..start + count {
            if sources[candidate].load < sources[smallest].load {
                smallest = candidate;
            }
        }
        sources[smallest].load += sources[index].cost;
        sources[index].unit = first + smallest - start;
        if sources[smallest].load > longest {
            longest = sources[smallest].load;
        }
    }
    longest
}
