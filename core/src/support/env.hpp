// The environment of the compile that runs the core: what cargo tells the
// crate being compiled, and the files beside it.
#ifndef TOOLGATE_ENV_HPP
#define TOOLGATE_ENV_HPP

#include "support/option.hpp"
#include "support/text.hpp"

namespace toolgate {
namespace env {

// The value of the environment variable `name`, read anew on each call;
// nothing when it is unset. The text stays valid while the environment is
// not changed.
Option<Str> var(const char* name);

// The contents of the file at `path`; nothing when it cannot be opened or
// read (as a directory cannot).
Option<Text> file(const char* path);

}  // namespace env
}  // namespace toolgate

#endif
