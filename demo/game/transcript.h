// The demo's transcript: everything the game does and everything the SDK tells it or shows the player, each
// with the time since the demo started. As text for a person (default), or as JSON lines for a script
// (--json): one object per line with "time" (seconds), "kind" and the entry's fields.
//
// Kinds: "step" (the tour's steps: "name", "status" started/passed/failed, "reason"), "game" (what the game
// does), "callback" (a PlatformDelegate call: "name" and its arguments), "toast" ("style", "message"),
// "panel" (an SDK panel appeared: "title", "entries"), "page" (an in-app page opened: "url"), "event" (the
// attribution journal: "name", "token", "revenue", "currency"), "log" (a line of the SDK's system log).
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace demo {

using Fields = nlohmann::ordered_json;

void setJsonTranscript(bool json);
void record(const std::string& kind, Fields fields);
// A line of the "game" kind: what the game does next.
void say(const std::string& who, const std::string& what);
// Routes the SDK's system-log lines into the transcript.
void captureSDKLog();

}  // namespace demo
