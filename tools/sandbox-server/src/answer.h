// The JSON answer of every endpoint: {"code", "msg", "result"}, always with HTTP 200 (the SDK reads the body,
// not the status). Built by the endpoint handlers, written by the router.
#pragma once

#include "config.h"

#include <string>

namespace sandbox {

// Codes shared by the endpoints; what each means per endpoint is documented in docs/architecture.md.
enum AnswerCode : int {
    kOk = 200,
    kSessionRefused = 203,  // also: the identity of a bind check is not linked to any account yet
    kBadRequest = 400,
    kIdentityRefused = 401,  // a sign-in whose identity token is missing, forged, expired or for another app
    kNotFound = 404,
    kConflict = 409,
    kCodeRefused = 412,
    kTooManyCodes = 429,
    kBoundElsewhere = 431,
};

struct Answer {
    int code = kOk;
    std::string msg = "success";
    Json result = Json::object();
};

inline Answer success(Json result, std::string msg = "success") {
    return {kOk, std::move(msg), std::move(result)};
}
inline Answer refusal(int code, std::string msg) {
    return {code, std::move(msg), Json::object()};
}

// Invalid UTF-8 that came in with a request must not break the answer, so it is replaced, never thrown on.
inline std::string answerText(const Answer& answer) {
    Json body = Json::object();
    body["code"] = answer.code;
    body["msg"] = answer.msg;
    body["result"] = answer.result;
    return body.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace sandbox
