/*
 * Sends the SDK's activation, country-list and account requests, and turns each outcome into a
 * single completion call. Each public operation picks an address, and send builds the encrypted
 * envelope request and hands it to the shared URL session. The handler then runs on the main
 * thread, where deliver or deliverExplained reads the answer's code, message and result. APIClient
 * holds no state of its own: the base URLs are read from SDKContext at each call.
 */
#include "sdk/net/api_client.h"
#include "sdk/core/sdk_settings.h"

#include "platform/foundation/run_loop.h"
#include "platform/net/url_session.h"
#include "sdk/core/errors.h"
#include "sdk/core/sdk_context.h"
#include "sdk/net/request_envelope.h"

#include <memory>
#include <optional>

namespace corvane {

using platform::Value;

namespace {

// A missing base leaves the bare path, which the transport refuses as an unsupported URL.
std::string address(const std::optional<std::string>& base, const char* path) {
    return base.value_or("") + path;
}

// Reduces an outcome to the four completion arguments. A transport failure such as -1001 gives
// false, null, -1001 and the table's message for -1001. An answer {"code":401,"msg":"x"} gives
// false, its "result", 401 and "x". A null completion drops the outcome.
void deliver(const RequestCompletion& completion, const envelope::Outcome& outcome) {
    if (!completion) return;
    if (!outcome.arrived) {
        completion(false, Value(), outcome.failureCode, envelope::failureMessage(outcome.failureCode));
        return;
    }
    const Value& answer = outcome.answer;
    const int code = envelope::answerCode(answer);
    // An answer without "result" carries no payload: handing on the whole answer would let a caller store the
    // envelope ({"code":200,...}) as if it were a configuration or a user.
    completion(code == 200, platform::field(answer, "result"), code, envelope::answerMessage(answer));
}

// Splits failures three ways. No answer becomes a transport error with the failure code and the
// table's message. A non-200 answer that is not a JSON object becomes UnreadableAnswer. An object
// with any code other than 200 becomes a refusal carrying that code and its "msg". Only code 200
// gives an empty Error.
void deliverExplained(const ExplainedCompletion& completion, const envelope::Outcome& outcome) {
    if (!completion) return;
    if (!outcome.arrived) {
        completion(false, Value(),
                   errors::transport(outcome.failureCode, envelope::failureMessage(outcome.failureCode)));
        return;
    }
    const Value& answer = outcome.answer;
    const int code = envelope::answerCode(answer);
    if (code == 200) {
        completion(true, platform::field(answer, "result"), Error());
        return;
    }
    // A body that is no JSON object is no answer of the server's.
    if (!answer.is_object()) {
        completion(false, Value(), errors::make(ErrorCode::UnreadableAnswer));
        return;
    }
    // A refusal still passes on the answer's "result" alongside the error.
    completion(false, platform::field(answer, "result"),
               errors::refused(code, envelope::answerMessage(answer)));
}

using OutcomeHandler = std::function<void(const envelope::Outcome&)>;

// Any method other than PATCH goes out as POST. The token header is read from the call fields
// themselves, because parameterText drops "token" from the encrypted body.
void send(RequestMethod method, const std::string& address, const Value& fields, OutcomeHandler handler) {
    platform::net::URLRequest request;
    request.url = address;
    request.httpMethod = method == RequestMethod::PATCH ? "PATCH" : "POST";
    request.body = envelope::body(APIClient::buildParameterText(fields));
    if (auto language = envelope::acceptLanguage()) request.setValue(*language, "Accept-Language");
    request.setValue("iPhone", "User-Agent");
    request.setValue(std::to_string(request.body.size()), "Content-Length");
    request.setValue("application/x-www-form-urlencoded", "Content-Type");
    request.setValue("application/json", "Accept");
    if (auto token = envelope::tokenOf(fields)) request.setValue(*token, "token");
    request.timeoutInterval = platform::net::URLSession::requestTimeout();
    request.trustedAuthorityFile = settings::trustedAuthorityFile();
    request.maxBodyBytes = settings::maxAnswerBytes();

    // The answer is parsed on the session thread and handed to the main thread without waiting for it.
    platform::net::URLSession::shared().dataTaskCompletingOnMain(
        std::move(request),
        [handler = std::move(handler)](platform::net::URLResult&& result) mutable -> platform::Task {
            // envelope::outcomeOf runs when the task is built, on the session thread; the returned
            // task only calls the handler with the finished outcome.
            return
                [handler = std::move(handler), outcome = envelope::outcomeOf(result)] { handler(outcome); };
        });
}

}  // namespace

void APIClient::sendRequest(RequestMethod method, const std::string& address, const Value& fields,
                            RequestCompletion completion) {
    send(method, address, fields, [completion = std::move(completion)](const envelope::Outcome& outcome) {
        deliver(completion, outcome);
    });
}

std::string APIClient::buildParameterText(const Value& fields) {
    return envelope::parameterText(fields);
}

std::string APIClient::failureMessage(int code) {
    return envelope::failureMessage(code);
}

// loginUrl is joined to the path directly rather than through address, so an empty base leaves the
// bare path.
void APIClient::requestActivation(const Value& fields, RequestCompletion completion) {
    const std::string& base = SDKContext::shared().loginUrl;
    sendRequest(RequestMethod::POST, base + "/packages/detail", fields, std::move(completion));
}

// Uses the same address as requestActivation, but routes the outcome through deliverExplained, so
// the caller gets an Error instead of a code and message.
void APIClient::requestActivationExplained(const Value& fields, ExplainedCompletion completion) {
    const std::string& base = SDKContext::shared().loginUrl;
    send(RequestMethod::POST, base + "/packages/detail", fields,
         [completion = std::move(completion)](const envelope::Outcome& outcome) {
             deliverExplained(completion, outcome);
         });
}

void APIClient::requestCountryList(RequestCompletion completion) {
    // With an empty object as the call fields, the body carries only the common fields that
    // parameterFields adds.
    sendRequest(RequestMethod::POST, address(SDKContext::shared().SDKUrl(), "/packages/countrys"),
                Value::object(), std::move(completion));
}

void APIClient::createAccount(const Value& fields, RequestCompletion completion) {
    sendRequest(RequestMethod::POST, address(SDKContext::shared().SDKUrl(), "/users/create"), fields,
                std::move(completion));
}

void APIClient::loginAccount(const Value& fields, RequestCompletion completion) {
    sendRequest(RequestMethod::POST, address(SDKContext::shared().SDKUrl(), "/users/login"), fields,
                std::move(completion));
}

void APIClient::vendorAccount(const Value& fields, RequestCompletion completion) {
    sendRequest(RequestMethod::PATCH, address(SDKContext::shared().SDKUrl(), "/users/vendor"), fields,
                std::move(completion));
}

void APIClient::sendVerifyCode(const Value& fields, RequestCompletion completion) {
    sendRequest(RequestMethod::POST, address(SDKContext::shared().SDKUrl(), "/users/sendVerifyCode"), fields,
                std::move(completion));
}

}  // namespace corvane
