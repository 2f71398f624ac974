// HTTPClient: the request core of the order calls (through ServerAPI).
//
// The method follows the endpoint: PATCH when the address's path ends in the segment "vendor" or "iosPay"
// ("/users/vendor", "/orders/iosPay"), otherwise POST. The success
// handler receives the whole parsed answer (null when the body did not parse), whatever its "code"; the
// failure handler receives the failure table's message when no answer arrived. Exactly one of them runs, on
// the main thread.
#pragma once

#include "platform/foundation/values.h"

#include <functional>
#include <string>

namespace corvane {

class HTTPClient {
  public:
    using SuccessHandler = std::function<void(const platform::Value& answer)>;
    using FailureHandler = std::function<void(const std::string& message)>;
    // The same, with the transport's failure code (a URL error code, or an HTTP status without a body).
    using CodedFailureHandler = std::function<void(int failureCode, const std::string& message)>;

    static void postEncrypted(const std::string& address, const platform::Value& fields,
                              SuccessHandler success, FailureHandler failure);
    static void postEncrypted(const std::string& address, const platform::Value& fields,
                              SuccessHandler success, CodedFailureHandler failure);

    static std::string buildParameterText(const platform::Value& fields);
    static std::string failureMessage(int code);
};

}  // namespace corvane
