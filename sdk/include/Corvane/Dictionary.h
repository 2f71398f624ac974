// The dictionary type of the SDK's answers to the game (configuration, user, bind, share and purchase
// results): the JSON library's insertion-ordered object, so the game sees the server's fields in the server's
// order.
#pragma once

#include <nlohmann/json.hpp>

namespace corvane {

using Dictionary = nlohmann::ordered_json;

}  // namespace corvane
