#include "platform/foundation/development_files.h"

#include <dlfcn.h>

#include <filesystem>

namespace platform {

namespace {

namespace fs = std::filesystem;

// How far above the module's own folder the share folder may be: an app bundle's Frameworks/<name>.framework
// is three folders below the folder that holds the bundle.
constexpr int kParentsSearched = 3;

fs::path moduleFolder() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&developmentFile), &info) == 0 || !info.dli_fname) return {};
    std::error_code ec;
    fs::path module = fs::canonical(info.dli_fname, ec);
    return ec ? fs::path() : module.parent_path();
}

}  // namespace

std::optional<std::string> developmentFile(const std::string& relative) {
    fs::path folder = moduleFolder();
    for (int level = 0; level <= kParentsSearched && !folder.empty(); ++level) {
        const fs::path candidate = folder / "share" / "Corvane" / relative;
        std::error_code ec;
        if (fs::is_regular_file(candidate, ec)) return candidate.string();
        if (folder == folder.parent_path()) break;
        folder = folder.parent_path();
    }
    return std::nullopt;
}

}  // namespace platform
