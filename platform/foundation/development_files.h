// Development files (the local store's signing key): found in the package's share folder, never by a path
// compiled into the binary, so an installed or moved package finds its own copy and no binary names the
// folder it was built in.
#pragma once

#include <optional>
#include <string>

namespace platform {

// The first "share/Corvane/<relative>" that exists in the folder of the library (or program) holding the
// platform code or in one of its next three parent folders: <prefix>/lib/Corvane.framework/Corvane finds
// <prefix>/share/Corvane, the build tree's Demo.app/Frameworks finds the build folder's copy, and an app
// bundle laid out beside a share folder finds that one. Nothing when no such file exists.
std::optional<std::string> developmentFile(const std::string& relative);

}  // namespace platform
