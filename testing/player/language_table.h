// The SDK's language table as the SDK's resources hold it (resources/text/LuLanguage.json), built into the
// kit so a player finds the SDK's texts by their keys in every language without a copy of its own.
#pragma once

namespace corvane::testing::player {

// The table's JSON text: language code → (key → text).
const char* languageTableJSON();

}  // namespace corvane::testing::player
