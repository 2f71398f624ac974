// The request envelope shared by the two request cores (APIClient and HTTPClient): the common fields, the
// parameter text, the "envkeydata" body, the failure-message table and the reading of answers.
//
// Internal to sdk/net; callers go through APIClient, HTTPClient or ServerAPI.
#pragma once

#include "platform/foundation/values.h"
#include "platform/net/url_session.h"

#include <optional>
#include <string>

namespace corvane::envelope {

using platform::Value;

// The call fields with the common fields added (each overwriting a call field of its name, a source that
// yields nothing removing it) and "token" removed.
Value parameterFields(const Value& callFields);

// Every field as key, "=", the value's text form and "&", in the dictionary's order. In each value "%", "&",
// "=",
// "+" and the control characters are percent-encoded (a typed "1&uid=999" must stay one field); every other
// byte, non-ASCII UTF-8 included, goes as it is, so a value without those characters is sent unchanged.
std::string parameterText(const Value& callFields);

// "envkeydata=" and the raw Base64 ciphertext of the parameter text, or "(null)" when encryption failed.
std::string body(const std::string& parameterText);

// The message of the failure table for a code.
std::string failureMessage(int code);

// The session token of the call fields, for the header ("token" or "Token" as the core names it).
std::optional<std::string> tokenOf(const Value& callFields);

// The first preferred language, for "Accept-Language".
std::optional<std::string> acceptLanguage();

// What a finished task gave the core: the parsed answer (null when the body did not parse as a JSON object or
// array), or, when no body arrived, the failure code (the HTTP status when the failure carries one).
struct Outcome {
    bool arrived = false;
    Value answer;
    int failureCode = 0;
};
Outcome outcomeOf(const platform::net::URLResult& result);

// The answer's "code" as an integer (0 when missing or not numeric) and "msg" as text (empty when missing).
int answerCode(const Value& answer);
std::string answerMessage(const Value& answer);

}  // namespace corvane::envelope
