// The release schedule: which release the nightly of a given day becomes.
//
// A minor release ships every six weeks, on a Thursday: 1.0 on Friday
// 2015-05-15, then 1.N on 2015-05-14 plus 42 * N days (1.1 on 2015-06-25,
// 1.85 on 2025-02-20, 1.95 on 2026-04-16). On the Monday of a release's week
// master is branched into the next release's beta and moves on to the one
// after. A nightly is built at the start of its day from the master of the
// day before, so the nightlies up to that Monday belong to the release that
// branches then, and from the Tuesday on to the next: the nightlies of 1.97
// are those of 2026-04-14 to 2026-05-25. Nightlies older than the cadence
// (before 2015-03-31) count as 1.0's.
#ifndef TOOLGATE_SCHEDULE_HPP
#define TOOLGATE_SCHEDULE_HPP

#include "version/date.hpp"

namespace toolgate {
namespace schedule {

// The minor number of the release that the nightly built on `day`, a
// calendar day, becomes; 65535 for every day past the last such release.
std::uint16_t release_of_nightly(Date day);

// The build day of the first nightly of release 1.`minor`; 0000-01-01 for
// 1.0, whose nightlies reach back to the first day there is.
Date first_nightly(std::uint16_t minor);

}  // namespace schedule
}  // namespace toolgate

#endif
