#include "sdk/net/http_client.h"

#include "platform/foundation/run_loop.h"
#include "platform/net/url_session.h"
#include "sdk/net/request_envelope.h"

namespace corvane {

using platform::Value;

void HTTPClient::postEncrypted(const std::string& address, const Value& fields, SuccessHandler success,
                               FailureHandler failure) {
    platform::net::URLRequest request;
    request.url = address;
    const bool patch = address.find("vendor") != std::string::npos || address.find("iosPay") != std::string::npos;
    request.httpMethod = patch ? "PATCH" : "POST";
    request.body = envelope::body(buildParameterText(fields));
    request.setValue("application/x-www-form-urlencoded", "Content-Type");
    request.setValue("application/json", "Accept");
    if (auto language = envelope::acceptLanguage()) request.setValue(*language, "Accept-Language");
    request.setValue("iPhone", "User-Agent");
    if (auto token = envelope::tokenOf(fields)) request.setValue(*token, "Token");
    request.setValue(std::to_string(request.body.size()), "Content-Length");
    request.timeoutInterval = platform::net::URLSession::requestTimeout();

    platform::net::URLSession::shared().dataTask(
        std::move(request), [success = std::move(success),
                             failure = std::move(failure)](const platform::net::URLResult& result) {
            const envelope::Outcome outcome = envelope::outcomeOf(result);
            platform::dispatchSyncMain([&] {
                if (outcome.arrived) {
                    if (success) success(outcome.answer);
                } else if (failure) {
                    failure(envelope::failureMessage(outcome.failureCode));
                }
            });
        });
}

std::string HTTPClient::buildParameterText(const Value& fields) { return envelope::parameterText(fields); }

std::string HTTPClient::failureMessage(int code) { return envelope::failureMessage(code); }

}  // namespace corvane
