/*
 * Turns ErrorCode values into names, English descriptions and a retry classification, and builds
 * Error records for three ways a call fails: a transport failure, a server refusal, or a code
 * given directly to make. Errors reach the game as an "error" object inside result dictionaries:
 * toValue writes it, withError attaches it, and fromValue and errorOf read it back. toString
 * renders an Error as one line, which logRefusal sends to the system log.
 */
#include "sdk/core/errors.h"

#include "platform/foundation/system_log.h"
#include "platform/net/url_session.h"

namespace corvane {

using platform::Value;

// Returns the enumerator's own name; the "Unknown" after the switch is reached only by a value
// outside the enumerators, such as a code fromValue cast from an arbitrary integer.
const char* toString(ErrorCode code) {
    switch (code) {
        case ErrorCode::None:
            return "None";
        case ErrorCode::NotInitialized:
            return "NotInitialized";
        case ErrorCode::WrongThread:
            return "WrongThread";
        case ErrorCode::NoDelegate:
            return "NoDelegate";
        case ErrorCode::NotLoggedIn:
            return "NotLoggedIn";
        case ErrorCode::NoProductId:
            return "NoProductId";
        case ErrorCode::ActivationAddressMissing:
            return "ActivationAddressMissing";
        case ErrorCode::ActivationAddressInvalid:
            return "ActivationAddressInvalid";
        case ErrorCode::NoOrderNumber:
            return "NoOrderNumber";
        case ErrorCode::CannotConnect:
            return "CannotConnect";
        case ErrorCode::TimedOut:
            return "TimedOut";
        case ErrorCode::ConnectionLost:
            return "ConnectionLost";
        case ErrorCode::UnreadableAnswer:
            return "UnreadableAnswer";
        case ErrorCode::InsecureConnection:
            return "InsecureConnection";
        case ErrorCode::CertificateRejected:
            return "CertificateRejected";
        case ErrorCode::TransportFailed:
            return "TransportFailed";
        case ErrorCode::ServerRefused:
            return "ServerRefused";
        case ErrorCode::NoConfiguration:
            return "NoConfiguration";
        case ErrorCode::Cancelled:
            return "Cancelled";
        case ErrorCode::OrderNotCreated:
            return "OrderNotCreated";
        case ErrorCode::PaymentsNotAllowed:
            return "PaymentsNotAllowed";
        case ErrorCode::ProductNotFound:
            return "ProductNotFound";
        case ErrorCode::PaymentFailed:
            return "PaymentFailed";
        case ErrorCode::CreditNotConfirmed:
            return "CreditNotConfirmed";
        case ErrorCode::AlreadyVerified:
            return "AlreadyVerified";
        case ErrorCode::ReceiptCheckFailed:
            return "ReceiptCheckFailed";
        case ErrorCode::StoreUnavailable:
            return "StoreUnavailable";
        case ErrorCode::CreditRefused:
            return "CreditRefused";
    }
    return "Unknown";
}

// The sentence make stores as each built error's message, and the text toString(Error) falls back
// to when a message is empty, as after fromValue reads an object without "message".
const char* describe(ErrorCode code) {
    switch (code) {
        case ErrorCode::None:
            return "No error.";
        case ErrorCode::NotInitialized:
            return "The SDK is not initialised: call initSDK with the activation address first and wait for "
                   "its handler.";
        case ErrorCode::WrongThread:
            return "Called off the main thread: call the SDK on the main thread only.";
        case ErrorCode::NoDelegate:
            return "No PlatformDelegate is set, so nobody could hear the answer.";
        case ErrorCode::NotLoggedIn:
            return "No player is logged in: a purchase needs a login first.";
        case ErrorCode::NoProductId:
            return "The order has no product id.";
        case ErrorCode::ActivationAddressMissing:
            return "The activation address is empty.";
        case ErrorCode::ActivationAddressInvalid:
            return "The activation address is not an http:// or https:// URL.";
        case ErrorCode::NoOrderNumber:
            return "The purchase has no order number from the server.";
        case ErrorCode::CannotConnect:
            return "The server could not be reached: nothing answers at the address, the host is unknown, or "
                   "the device is offline.";
        case ErrorCode::TimedOut:
            return "The server did not answer in time.";
        case ErrorCode::ConnectionLost:
            return "The connection to the server was lost.";
        case ErrorCode::UnreadableAnswer:
            return "The server's answer could not be read.";
        case ErrorCode::InsecureConnection:
            return "A secure connection to the server could not be made.";
        case ErrorCode::CertificateRejected:
            return "The server's certificate was refused: it is not signed by a trusted authority, is not "
                   "for "
                   "this host name, or is outside its dates.";
        case ErrorCode::TransportFailed:
            return "The request to the server failed.";
        case ErrorCode::ServerRefused:
            return "The server refused the request.";
        case ErrorCode::NoConfiguration:
            return "The server answered without a configuration.";
        case ErrorCode::Cancelled:
            return "The player cancelled.";
        case ErrorCode::OrderNotCreated:
            return "The order could not be created; nothing was paid.";
        case ErrorCode::PaymentsNotAllowed:
            return "In-app payments are not allowed on this device.";
        case ErrorCode::ProductNotFound:
            return "The store does not sell this product.";
        case ErrorCode::PaymentFailed:
            return "The payment failed; nothing was paid.";
        case ErrorCode::CreditNotConfirmed:
            return "The payment went through but its credit is not confirmed yet; the SDK sends it again on "
                   "its own. Do not pay again.";
        case ErrorCode::AlreadyVerified:
            return "This receipt was verified before.";
        case ErrorCode::ReceiptCheckFailed:
            return "The receipt check failed.";
        case ErrorCode::StoreUnavailable:
            return "The store could not be reached.";
        case ErrorCode::CreditRefused:
            return "The payment went through but the server refused its credit; the publisher's support can "
                   "settle it.";
    }
    return "Unknown error.";
}

// True only for the codes listed before the return; None and misuse codes such as NotInitialized,
// NoDelegate or NoProductId reach the default and read as not safe to retry.
bool isRetrySafe(ErrorCode code) {
    switch (code) {
        // No answer, or a refusal the server may not repeat: nothing changed on either side.
        case ErrorCode::CannotConnect:
        case ErrorCode::TimedOut:
        case ErrorCode::ConnectionLost:
        case ErrorCode::UnreadableAnswer:
        case ErrorCode::InsecureConnection:
        case ErrorCode::CertificateRejected:
        case ErrorCode::TransportFailed:
        case ErrorCode::ServerRefused:
        case ErrorCode::NoConfiguration:
        case ErrorCode::Cancelled:
        // Refused before anything was paid.
        case ErrorCode::OrderNotCreated:
        case ErrorCode::PaymentFailed:
        case ErrorCode::StoreUnavailable:
            return true;
        // A payment that reached the store is kept and sent again by the SDK; paying again would pay twice.
        // Misuse fails again until the call changes.
        default:
            return false;
    }
}

// Renders name, numeric code, message and optional detail: make(ErrorCode::TimedOut) reads
// "TimedOut (<number>): The server did not answer in time.", and a certificate refusal appends ":
// the certificate has expired" or a similar reason.
std::string toString(const Error& error) {
    std::string text = toString(error.code);
    text.append(" (").append(std::to_string(static_cast<int>(error.code))).append("): ");
    text.append(error.message.empty() ? describe(error.code) : error.message);
    if (!error.detail.empty()) text.append(": ").append(error.detail);
    return text;
}

// Reads the "error" entry of a result dictionary; when that entry is missing or not an object,
// fromValue hands back a default-constructed Error.
Error errorOf(const Dictionary& result) {
    return errors::fromValue(platform::field(result, errors::kErrorKey));
}

namespace errors {

// The message is always the code's description, so callers can add specifics only through detail.
Error make(ErrorCode code, std::string detail) {
    Error error;
    error.code = code;
    error.message = describe(code);
    error.detail = std::move(detail);
    return error;
}

namespace {

// Reached only from the four certificate cases of transport, so its default stands for the
// unknown-root case while the other three codes each get their own reason.
const char* certificateRefusalReason(int failureCode) {
    namespace net = platform::net;
    switch (failureCode) {
        case net::kURLErrorServerCertificateUntrusted:
            return "the certificate is not for this host name";
        case net::kURLErrorServerCertificateHasBadDate:
            return "the certificate has expired";
        case net::kURLErrorServerCertificateNotYetValid:
            return "the certificate is not valid yet";
        default:
            return "the certificate is not signed by a trusted authority (a development server's authority "
                   "is "
                   "trusted through the setting \"TrustedAuthority\")";
    }
}

}  // namespace

// Sorts URL failure codes into the SDK's transport codes; any code not listed stays
// TransportFailed with the caller's detail. For example kURLErrorNotConnectedToInternet becomes
// CannotConnect and kURLErrorDataLengthExceedsMaximum becomes UnreadableAnswer.
Error transport(int failureCode, std::string detail) {
    namespace net = platform::net;
    ErrorCode code = ErrorCode::TransportFailed;
    switch (failureCode) {
        case net::kURLErrorCannotConnectToHost:
        case net::kURLErrorCannotFindHost:
        case net::kURLErrorNotConnectedToInternet:
            code = ErrorCode::CannotConnect;
            break;
        case net::kURLErrorTimedOut:
            code = ErrorCode::TimedOut;
            break;
        case net::kURLErrorNetworkConnectionLost:
            code = ErrorCode::ConnectionLost;
            break;
        case net::kURLErrorBadServerResponse:
        case net::kURLErrorDataLengthExceedsMaximum:
            code = ErrorCode::UnreadableAnswer;
            break;
        case net::kURLErrorAppTransportSecurityRequiresSecureConnection:
        case net::kURLErrorSecureConnectionFailed:
            code = ErrorCode::InsecureConnection;
            break;
        case net::kURLErrorServerCertificateHasUnknownRoot:
        case net::kURLErrorServerCertificateUntrusted:
        case net::kURLErrorServerCertificateHasBadDate:
        case net::kURLErrorServerCertificateNotYetValid:
            code = ErrorCode::CertificateRejected;
            // The table's message says nothing of certificates; the reason is what a developer needs.
            detail = certificateRefusalReason(failureCode);
            break;
        default:
            break;
    }
    Error error = make(code, std::move(detail));
    // An HTTP status without a body is the server's, though nothing readable came with it.
    if (failureCode > 0) error.serverCode = failureCode;
    return error;
}

// The server's own message becomes the detail under the fixed ServerRefused description;
// serverCode is stored as given, though toValue leaves it out when it is zero.
Error refused(long long serverCode, const std::string& serverMessage) {
    Error error = make(ErrorCode::ServerRefused, serverMessage);
    error.serverCode = serverCode;
    return error;
}

// Writes the code both as its integer and as its name; fromValue never reads "name" back, so the
// integer alone decides the code after a round trip.
Value toValue(const Error& error) {
    Value object = {{"code", static_cast<int>(error.code)},
                    {"name", toString(error.code)},
                    {"message", error.message},
                    {"detail", error.detail}};
    // A zero serverCode is left out, and fromValue reads a missing one as zero, so the value
    // survives the round trip either way.
    if (error.serverCode != 0) object["serverCode"] = error.serverCode;
    return object;
}

Error fromValue(const Value& object) {
    Error error;
    // Anything but an object, such as null or an array, yields a default Error rather than a
    // partly filled one.
    if (!object.is_object()) return error;
    // Any integer is cast without a range test; one outside the enumerators is named "Unknown" by
    // toString, and a missing code reads as zero.
    error.code = static_cast<ErrorCode>(platform::integerValue(platform::field(object, "code")).value_or(0));
    error.message = platform::scalarText(platform::field(object, "message")).value_or("");
    error.detail = platform::scalarText(platform::field(object, "detail")).value_or("");
    error.serverCode = platform::integerValue(platform::field(object, "serverCode")).value_or(0);
    return error;
}

Value withError(const Value& dictionary, const Error& error) {
    // A non-object input is dropped in favour of a fresh object holding only "error"; in an
    // object, other entries stay and an existing "error" entry is replaced.
    Value result = dictionary.is_object() ? dictionary : Value::object();
    result[kErrorKey] = toValue(error);
    return result;
}

void logRefusal(const char* call, const Error& error) {
    // For example, logRefusal("pay", make(ErrorCode::NotLoggedIn)) logs "pay refused: NotLoggedIn
    // (<number>): No player is logged in: a purchase needs a login first."
    platform::systemLog(platform::LogLevel::Error, "api", std::string(call) + " refused: " + toString(error));
}

}  // namespace errors

}  // namespace corvane
