/*
 * Collects the Rust source files below a directory in one recursive walk that stays out of build,
 * hidden and linked directories, then sorts them.
 */
#include "walk.hpp"

#include <algorithm>

namespace toolgate::cli {
namespace {

bool is_build_dir(const std::filesystem::path& dir) {
    std::error_code ec;
    if (dir.filename() == "target" && std::filesystem::exists(dir.parent_path() / "Cargo.toml", ec)) return true;
    return std::filesystem::exists(dir / "CACHEDIR.TAG", ec);
}

}  // namespace

std::vector<std::filesystem::path> rust_files(const std::filesystem::path& root, std::string& error) {
    namespace fs = std::filesystem;
    std::vector<fs::path> files;
    std::error_code ec;
    fs::file_status status = fs::status(root, ec);
    if (ec || !fs::exists(status)) {
        error = "no such file or directory: " + root.string();
        return files;
    }
    if (!fs::is_directory(status)) {
        files.push_back(root);
        return files;
    }
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
    for (fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
        const fs::directory_entry& entry = *it;
        // A separate error code keeps an entry that cannot be examined from ending the walk, whose
        // loop tests ec.
        std::error_code entry_ec;
        if (entry.is_directory(entry_ec)) {
            std::string name = entry.path().filename().string();
            // Only the descent is cancelled; the walk goes on with the next sibling. The root is
            // not put to this test, so a hidden directory passed as root is still walked.
            if (entry.is_symlink(entry_ec) || name.front() == '.' || is_build_dir(entry.path()))
                it.disable_recursion_pending();
            continue;
        }
        if (entry.path().extension() == ".rs" && entry.is_regular_file(entry_ec)) files.push_back(entry.path());
    }
    // Directory iteration has no specified order, so sorting is what makes the result repeatable.
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace toolgate::cli
