// The SDK's one way to build, carry and report a corvane::Error (Corvane/Error.h): from a transport failure,
// from the server's refusal, or for a game call that cannot run; and the "error" object that carries it
// inside the dictionaries the game hears.
#pragma once

#include "Corvane/Error.h"
#include "platform/foundation/values.h"

#include <string>

namespace corvane::errors {

inline constexpr const char* kErrorKey = "error";

// The error of a code, with its English description and the given detail.
Error make(ErrorCode code, std::string detail = {});

// No answer arrived: the transport's failure code (a URL error code, or an HTTP status without a body).
Error transport(int failureCode, std::string detail = {});

// The server answered with a code other than success.
Error refused(long long serverCode, const std::string& serverMessage);

// The "error" object: {"code", "name", "message", "detail"[, "serverCode"]}.
platform::Value toValue(const Error& error);
Error fromValue(const platform::Value& object);

// The dictionary with the error added under "error" (an object that is not one becomes {"error": ...}).
platform::Value withError(const platform::Value& dictionary, const Error& error);

// A game's call refused: one line at level Error, category "api": "<call> refused: <error>".
void logRefusal(const char* call, const Error& error);

}  // namespace corvane::errors
