// JSON that arrives from outside (the "extension" field of the account calls, the development endpoints'
// bodies, a developer's configuration file) is parsed only through here, with a bound on nesting: the JSON
// library builds, copies, compares and prints documents recursively, so a document nested tens of thousands
// of levels deep would overflow a worker's stack. No document of this system comes close to the bound.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string_view>

namespace sandbox {

using Json = nlohmann::ordered_json;

constexpr std::size_t kMaxJsonDepth = 256;

// True when no array or object in the text is nested deeper than `limit` levels. Only brackets outside
// strings count; the text need not be valid JSON (the parser judges that).
bool nestingWithin(std::string_view text, std::size_t limit = kMaxJsonDepth);

// The parsed document; nothing when the text is not JSON or is nested deeper than kMaxJsonDepth.
std::optional<Json> parseOutsideJson(std::string_view text);

}  // namespace sandbox
