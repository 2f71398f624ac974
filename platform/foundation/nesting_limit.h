// How deep dictionaries and arrays from outside may nest: answers, resource files, keychain records.
//
// Every document of this system stays far below the limit; deeper ones are refused as malformed, because
// everything that walks a value (copies, the keyed archive, dumps) recurses once per level. The JSON parser,
// the keyed archive's encoder and decoder and the property-list reader all apply it.
#pragma once

namespace platform {

inline constexpr int kMaxNestingDepth = 256;

}  // namespace platform
