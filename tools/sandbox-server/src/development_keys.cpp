#include "development_keys.h"

#include <filesystem>

namespace sandbox {

namespace {

constexpr int kParentsSearched = 3;

}  // namespace

std::string developmentKeyPath(const std::string& name) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path folder = fs::read_symlink("/proc/self/exe", ec).parent_path();
    for (int level = 0; !ec && level <= kParentsSearched && !folder.empty(); ++level) {
        const fs::path candidate = folder / "share" / "Corvane" / "dev-keys" / name;
        std::error_code missing;
        if (fs::is_regular_file(candidate, missing)) return candidate.string();
        if (folder == folder.parent_path()) break;
        folder = folder.parent_path();
    }
    return {};
}

}  // namespace sandbox
