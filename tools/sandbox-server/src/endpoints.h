// The eight endpoints of the publisher's server, as functions from the decrypted fields (and the session
// token of the "token"/"Token" header) to an answer. The router (server.cpp) opens the envelope and calls
// these; they know nothing of HTTP, which keeps each rule small and in one place.
#pragma once

#include "answer.h"
#include "code_outbox.h"
#include "envelope.h"
#include "identity_tokens.h"
#include "receipts.h"
#include "store.h"

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace sandbox {

// Thrown by a handler for a request it cannot read (a malformed "extension", a phone number that is no
// number); the router answers it with code 400 and the message.
class MalformedRequest : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct EndpointContext {
    Store& store;
    CodeOutbox& outbox;
    std::string client;  // the peer's IP address, for the limits per client
    std::shared_ptr<const Config> config;
    std::string baseUrl;
    int64_t now = 0;  // server clock, seconds
    bool devEndpoints = true;
    std::function<void(const std::string&)> notice;  // a line for the developer's console
    const ReceiptVerifier* receipts = nullptr;       // checks the store's signature on app receipts
    const IdentityTokenVerifier* signIn = nullptr;   // checks the sign-in kits' identity tokens
    std::function<void()> deliveryQueued;            // a credit queued a notice for the game's server
};

struct EndpointRequest {
    const Fields& fields;
    std::string token;

    // A field's text; empty when absent.
    std::string field(const std::string& name) const {
        auto it = fields.find(name);
        return it == fields.end() ? std::string() : it->second;
    }
    // The "extension" field: JSON text of the SDK's user model; an empty object when absent, empty or not an
    // object. Throws MalformedRequest when it is not JSON or is nested too deeply.
    Json extension() const;
};

Answer packageDetail(EndpointContext& ctx, const EndpointRequest& req);
Answer packageCountries(EndpointContext& ctx, const EndpointRequest& req);
Answer createUser(EndpointContext& ctx, const EndpointRequest& req);
Answer loginUser(EndpointContext& ctx, const EndpointRequest& req);
Answer vendorUser(EndpointContext& ctx, const EndpointRequest& req);
Answer sendVerifyCode(EndpointContext& ctx, const EndpointRequest& req);
Answer createOrder(EndpointContext& ctx, const EndpointRequest& req);
Answer verifyIosPay(EndpointContext& ctx, const EndpointRequest& req);

// The answer of "/verifyReceipt", the store-compatible receipt check.
Json checkReceiptAnswer(const ReceiptVerifier* receipts, const std::string& body);

// What a user answer holds: the account with its bind fields, the session token and the configured popup.
Json userResult(EndpointContext& ctx, const Account& account, const std::string& token, bool created);

// The session token of a request: the "token" header, else a "token" field.
std::string sessionToken(const EndpointRequest& req);

// The account of a valid session whose uid matches the "uid" field; nothing otherwise. The refusal that
// follows is the same whether the account exists or not.
std::optional<Account> sessionAccount(EndpointContext& ctx, const EndpointRequest& req);

// How an address given to the development helpers is keyed: an e-mail trimmed and in lower case; a phone
// number as "+<country> <digits>" when given with its country code, else its digits (which the outbox matches
// in any country).
std::string normalizedAddress(const std::string& address);

}  // namespace sandbox
