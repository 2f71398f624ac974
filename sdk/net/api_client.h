// APIClient: the request core of activation, the country list and the account calls, with their endpoint
// operations.
//
// Used by the device subsystem (activation, country list) and the account flows. Every operation sends the
// envelope and calls its completion exactly once, on the main thread: success is true exactly when the
// answer's "code" is 200; result is the answer's "result" (null when it has none; callers check its shape);
// on a transport failure the result is null and the code and message come from the failure table.
#pragma once

#include "Corvane/Error.h"
#include "platform/foundation/values.h"

#include <functional>
#include <string>

namespace corvane {

using RequestCompletion =
    std::function<void(bool success, const platform::Value& result, int code, const std::string& message)>;

// The same answer with its failure as an Error, a transport failure kept apart from the server's refusal
// (None on success).
using ExplainedCompletion =
    std::function<void(bool success, const platform::Value& result, const Error& error)>;

// The method kinds of sendRequest.
enum class RequestMethod { POST = 2, PATCH = 3 };

class APIClient {
  public:
    static void sendRequest(RequestMethod method, const std::string& address, const platform::Value& fields,
                            RequestCompletion completion);

    static std::string buildParameterText(const platform::Value& fields);
    static std::string failureMessage(int code);

    // "/packages/detail" on loginUrl.
    static void requestActivation(const platform::Value& fields, RequestCompletion completion);
    static void requestActivationExplained(const platform::Value& fields, ExplainedCompletion completion);
    // "/packages/countrys" on SDKUrl, no call fields.
    static void requestCountryList(RequestCompletion completion);
    // "/users/create", "/users/login", "/users/sendVerifyCode" on SDKUrl with POST; "/users/vendor" with
    // PATCH.
    static void createAccount(const platform::Value& fields, RequestCompletion completion);
    static void loginAccount(const platform::Value& fields, RequestCompletion completion);
    static void vendorAccount(const platform::Value& fields, RequestCompletion completion);
    static void sendVerifyCode(const platform::Value& fields, RequestCompletion completion);
};

}  // namespace corvane
