/*
 * Sends the two order requests to paths under the SDK context's pay URL, each carrying the common
 * fields from orderCallFields. createOrder reads the envelope's code: on 200 it hands over the
 * answer's "result"; on any other code it shows the server's message as a toast and builds an
 * OrderNotCreated error. verifyReceipt passes any parsed answer on untouched, and sends a null
 * body or a transport failure to the optional no-answer callback. In each request the success
 * handler and the failure handler share one heap-held callback, so both call the same object.
 */
#include "sdk/net/server_api.h"

#include "sdk/core/errors.h"
#include "sdk/core/keychain_store.h"
#include "sdk/core/sdk_context.h"
#include "sdk/net/http_client.h"
#include "sdk/net/request_envelope.h"
#include "sdk/ui/progress_toast.h"

namespace corvane {

using platform::Value;

namespace {

// Later writes win, so a caller's "uid" replaces the stored one: with a stored uid of 7 and caller
// fields {"uid": 9}, the request carries 9. Stored values that are null are left out, and caller
// fields that are not an object add nothing.
Value orderCallFields(const Value& callerFields) {
    Value fields = Value::object();
    fields["pf"] = "3";
    const Value user = loadUserInfor();
    for (const char* name : {"uid", "token"}) {
        const Value& value = platform::field(user, name);
        if (!value.is_null()) fields[name] = value;
    }
    if (callerFields.is_object()) {
        for (const auto& [key, value] : callerFields.items()) fields[key] = value;
    }
    return fields;
}

// With no pay URL set, value_or gives an empty base and the result is the bare path.
std::string payAddress(const char* path) {
    return SDKContext::shared().payUrl().value_or("") + path;
}

}  // namespace

void ServerAPI::createOrder(const Value& orderFields, OrderCompletion completion) {
    auto shared = std::make_shared<OrderCompletion>(std::move(completion));
    HTTPClient::postEncrypted(
        payAddress("/orders/create"), orderCallFields(orderFields),
        [shared](const Value& answer) {
            const int code = envelope::answerCode(answer);
            if (code == 200) {
                if (*shared) (*shared)(platform::field(answer, "result"), Error());
                return;
            }
            const std::string message = envelope::answerMessage(answer);
            ProgressToast::showMessage(message, 2);
            // The server's own word, as every refusal carries it; a body that is no answer of the server's
            // says so.
            Error error = errors::make(
                ErrorCode::OrderNotCreated,
                answer.is_object() ? message : errors::make(ErrorCode::UnreadableAnswer).message);
            // Only an object answer carries a server code worth keeping; for anything else
            // serverCode stays as errors::make set it.
            if (answer.is_object()) error.serverCode = code;
            if (*shared) (*shared)(Value::object(), error);
        },
        HTTPClient::CodedFailureHandler([shared](int failureCode, const std::string& message) {
            const Error noAnswer = errors::transport(failureCode, message);
            // The transport error's text becomes the detail and its code is carried over, so a
            // refusal and a missing answer both reach the caller as OrderNotCreated.
            Error error = errors::make(ErrorCode::OrderNotCreated, toString(noAnswer));
            error.serverCode = noAnswer.serverCode;
            if (*shared) (*shared)(Value::object(), error);
        }));
}

void ServerAPI::createOrder(const Value& orderFields, Completion completion) {
    createOrder(orderFields,
                OrderCompletion([completion = std::move(completion)](const Value& data, const Error&) {
                    if (completion) completion(data);
                }));
}

void ServerAPI::verifyReceipt(const Value& receiptFields, Completion completion) {
    // The no-answer callback is null, and the handlers test the held function before calling it,
    // so a lost answer calls nothing.
    verifyReceipt(receiptFields, std::move(completion), nullptr);
}

void ServerAPI::verifyReceipt(const Value& receiptFields, Completion completion,
                              std::function<void()> noAnswer) {
    auto lost = std::make_shared<std::function<void()>>(std::move(noAnswer));
    HTTPClient::postEncrypted(
        payAddress("/orders/iosPay"), orderCallFields(receiptFields),
        [completion = std::move(completion), lost](const Value& answer) {
            // A body that did not parse is no verdict on the receipt: like a lost answer.
            if (answer.is_null()) {
                if (*lost) (*lost)();
                return;
            }
            if (completion) completion(answer);
        },
        [lost](const std::string&) {
            if (*lost) (*lost)();
        });
}

}  // namespace corvane
