// Error: why something the game asked for did not happen. Every failure the game hears carries one:
//   - the init handler of SDKEntry::initSDK receives it as its third argument (None on success);
//   - loginFinished, payFinished and shareFinished carry it as an "error" object inside their dictionary
//     ({"code": 103, "name": "NotLoggedIn", "message": "...", "detail": "..."}); errorOf() reads it back.
// The texts the SDK has always sent ("Msg" of payFinished, its "Code" and "state") stay as they were, so code
// that reads them keeps working; the error is added beside them.
//
// Codes are stable: a number keeps its meaning in every later release, and new codes take new numbers in
// their range. The ranges say who can fix it:
//   0        no error
//   100-199  the game's call could not run (misuse or a setting); nothing was sent. Fix the call: repeated as
//            it is, it fails the same way.
//   200-299  transport: no answer came from the publisher's server. Safe to retry for initSDK and showLogin;
//            never retry a purchase by paying again (see below).
//   300-399  the server answered and refused; "detail" holds its own message, serverCode its code.
//   400      cancelled by the player.
//   500-599  purchase outcomes.
//
// Purchases are not idempotent: whatever the error, a paid transaction is never paid again by the SDK, and
// the game must not start a new purchase to "retry" one that reached the store. A payment that was paid but
// not yet credited (CreditNotConfirmed) is kept on the device and sent again by the SDK on its own; the
// credit then arrives through PlatformDelegate::purchaseCredited.
#pragma once

#include "Corvane/Dictionary.h"
#include "Corvane/Export.h"

#include <string>

namespace corvane {

enum class ErrorCode : int {
    None = 0,

    // The game's call could not run.
    NotInitialized = 100,            // initSDK was not called, was refused, or has not succeeded yet
    WrongThread = 101,               // called off the main thread; the answer still comes on the main thread
    NoDelegate = 102,                // no PlatformDelegate set (or it was released): nobody could hear
    NotLoggedIn = 103,               // pay needs a logged-in player
    NoProductId = 104,               // the order has no product id
    ActivationAddressMissing = 105,  // initSDK's activation address is empty
    ActivationAddressInvalid = 106,  // initSDK's activation address is not an http:// or https:// URL
    NoOrderNumber = 107,             // IAPManager::purchaseWithOrder without the server's order number

    // No answer from the server.
    CannotConnect = 200,       // refused connection (nothing listens there), unknown host, or offline
    TimedOut = 201,            // the server did not answer in time
    ConnectionLost = 202,      // the connection broke during the request
    UnreadableAnswer = 203,    // an answer arrived that is not the server's JSON (or is too large)
    InsecureConnection = 204,  // the secure connection could not be made, or plain http:// to another machine
    CertificateRejected = 205,  // the server's certificate was refused: no trusted authority signed it (see
                                // the setting "TrustedAuthority"), it does not name the host, or it has
                                // expired; detail says which
    TransportFailed = 299,      // any other failure to reach the server

    // The server answered and refused.
    ServerRefused = 300,    // an answer with a code other than success; detail is the server's message
    NoConfiguration = 301,  // activation answered without a configuration

    Cancelled = 400,  // the player cancelled

    // Purchases.
    OrderNotCreated = 500,     // the server order could not be created; nothing was paid (safe to retry)
    PaymentsNotAllowed = 501,  // the device does not allow in-app payments
    ProductNotFound = 502,     // the store does not sell the product id
    PaymentFailed = 503,       // the store's payment failed; nothing was paid
    CreditNotConfirmed = 504,  // paid, but the server has not confirmed the credit yet; the SDK keeps the
                               // payment and sends it again (do not pay again)
    AlreadyVerified = 505,     // the store helper found the receipt verified before
    ReceiptCheckFailed = 506,  // the store helper's own receipt check failed
    StoreUnavailable = 507,    // the store could not be asked (product lookup failed)
    CreditRefused = 508,       // paid, and the server refused the credit for good (detail: its message); the
                               // SDK does not send it again: the player needs the publisher's support
};

struct Error {
    ErrorCode code = ErrorCode::None;
    std::string message;       // English description, for logs and a message the player can be shown
    std::string detail;        // what the SDK knows beyond the code: the server's own message, the reason
    long long serverCode = 0;  // the server's answer code (or HTTP status) when it answered; 0 otherwise

    explicit operator bool() const { return code != ErrorCode::None; }
};

// The code's stable name, e.g. "NotLoggedIn" ("Unknown" for a number this release does not know).
CORVANE_API const char* toString(ErrorCode code);
// The code's English description.
CORVANE_API const char* describe(ErrorCode code);
// Whether repeating the same call may succeed and can do no harm (a purchase that reached the store is never
// safe to repeat; a purchase refused before anything was sent is).
CORVANE_API bool isRetrySafe(ErrorCode code);
// One line for logs: "NotLoggedIn (103): <message>[: <detail>]".
CORVANE_API std::string toString(const Error& error);

// The error inside a result dictionary of a delegate call (code None when it carries none).
CORVANE_API Error errorOf(const Dictionary& result);

}  // namespace corvane
