#include "sdk/net/http_client.h"
#include "sdk/core/sdk_settings.h"

#include "platform/foundation/run_loop.h"
#include "platform/net/url_session.h"
#include "sdk/net/request_envelope.h"

namespace corvane {

using platform::Value;

namespace {

// The order endpoints the server takes with PATCH, known by the last segment of the address's path: a host, a
// base path or a query that merely contains the word must not change the method.
bool isPatchEndpoint(const std::string& address) {
    const auto path = platform::net::pathOfURL(address);
    if (!path) return false;
    const std::string last = path->substr(path->rfind('/') + 1);
    return last == "vendor" || last == "iosPay";
}

}  // namespace

void HTTPClient::postEncrypted(const std::string& address, const Value& fields, SuccessHandler success,
                               FailureHandler failure) {
    postEncrypted(address, fields, std::move(success),
                  CodedFailureHandler([failure = std::move(failure)](int, const std::string& message) {
                      if (failure) failure(message);
                  }));
}

void HTTPClient::postEncrypted(const std::string& address, const Value& fields, SuccessHandler success,
                               CodedFailureHandler failure) {
    platform::net::URLRequest request;
    request.url = address;
    request.httpMethod = isPatchEndpoint(address) ? "PATCH" : "POST";
    request.body = envelope::body(buildParameterText(fields));
    request.setValue("application/x-www-form-urlencoded", "Content-Type");
    request.setValue("application/json", "Accept");
    if (auto language = envelope::acceptLanguage()) request.setValue(*language, "Accept-Language");
    request.setValue("iPhone", "User-Agent");
    if (auto token = envelope::tokenOf(fields)) request.setValue(*token, "Token");
    request.setValue(std::to_string(request.body.size()), "Content-Length");
    request.timeoutInterval = platform::net::URLSession::requestTimeout();
    request.trustedAuthorityFile = settings::trustedAuthorityFile();
    request.maxBodyBytes = settings::maxAnswerBytes();

    // The answer is parsed on the session thread and handed to the main thread without waiting for it.
    platform::net::URLSession::shared().dataTaskCompletingOnMain(
        std::move(request),
        [success = std::move(success),
         failure = std::move(failure)](platform::net::URLResult&& result) mutable -> platform::Task {
            return [success = std::move(success), failure = std::move(failure),
                    outcome = envelope::outcomeOf(result)] {
                if (outcome.arrived) {
                    if (success) success(outcome.answer);
                } else if (failure) {
                    failure(outcome.failureCode, envelope::failureMessage(outcome.failureCode));
                }
            };
        });
}

std::string HTTPClient::buildParameterText(const Value& fields) {
    return envelope::parameterText(fields);
}

std::string HTTPClient::failureMessage(int code) {
    return envelope::failureMessage(code);
}

}  // namespace corvane
