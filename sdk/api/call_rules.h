// The one rule for a game call that cannot run: it fails at once and loudly. The refusal is logged (level
// Error, category "api") and the call's normal answer, carrying its corvane::Error, is delivered later on the
// main thread, also when the call came from another thread (never on the caller's thread, never inside the
// call).
#pragma once

#include "Corvane/Error.h"

#include <functional>
#include <optional>
#include <string>

namespace corvane::api {

// WrongThread off the main thread.
std::optional<Error> threadProblem();

// NoDelegate when the game has no live PlatformDelegate. Main thread only.
std::optional<Error> delegateProblem();

// NotInitialized until initSDK accepted an activation address, so nothing ever falls back to the built-in
// development address.
std::optional<Error> initialisationProblem();

// Why an activation address is not one: empty, or not an http:// or https:// URL with a host.
std::optional<Error> activationAddressProblem(const std::string& address);

// Logs the refusal of `call` and runs `answer` (when given) on the main thread afterwards.
void refuse(const char* call, const Error& error, std::function<void()> answer = nullptr);

}  // namespace corvane::api
