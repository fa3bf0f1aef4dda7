// The Rust source files of a tree.
#ifndef TOOLGATE_CLI_WALK_HPP
#define TOOLGATE_CLI_WALK_HPP

#include <filesystem>
#include <string>
#include <vector>

namespace toolgate::cli {

// The `.rs` files under `root` in path order, or `root` itself when it is a
// file. Skipped: hidden directories, symbolic links to directories, and
// cargo's build directories (a `target` beside a Cargo.toml, or any directory
// holding cargo's CACHEDIR.TAG). Unreadable directories are skipped too; a
// `root` that does not exist is an error.
std::vector<std::filesystem::path> rust_files(const std::filesystem::path& root, std::string& error);

}  // namespace toolgate::cli

#endif
