// The server's configuration: what "/packages/detail" answers (becoming the SDK's `ConfigInfor`), the popup
// of the user answers, and the server's own settings (verification codes, orders, injected faults). Read from
// the JSON file a developer edits (sandbox-config.example.json shows every key) and replaceable at run time.
#pragma once

#include "json_input.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sandbox {

// Delivery notices to the game's server: where they go, how they are signed and how often they are tried.
struct DeliverySettings {
    std::string url;     // the game's own address for notices (http or https); empty: none
    std::string secret;  // signs the notices; nothing is queued while it is empty
    // Hosts (a name or address, optionally ":port") an order's "cburl" may name; any other "cburl" gives way
    // to `url`. The address comes from the game client, so by default none is believed.
    std::vector<std::string> allowedHosts;
    int64_t maxAttempts = 10;  // per round; a re-send starts a new round
    int64_t retryFirstMs = 1000;
    int64_t retryMaxMs = 600000;
    int64_t timeoutMs = 10000;  // to connect, and for the whole answer
    std::string caFile;         // extra authority for https game servers, beside the system's
};

struct Config {
    Json raw;         // the whole document as given, defaults filled in
    Json activation;  // the "/packages/detail" result, "{base}" not yet replaced
    Json popup;
    Json countries;  // array, or null for the built-in list
    int64_t codeTtlSeconds = 600;
    int64_t codeMinIntervalSeconds = 30;
    int64_t codeMaxPerHour = 10;            // codes sent to one address
    int64_t codeMaxPerClientPerHour = 30;   // codes asked for by one client address, to any addresses
    int64_t codeMaxPerAccountPerHour = 10;  // codes asked for with one account's session, from anywhere
    int64_t codeMaxWrongAttempts = 5;       // then the code is used up
    // Wrong codes from one client address. There is deliberately no limit per address: anyone could spend it
    // and lock the owner out of their own next code.
    int64_t codeMaxFailuresPerClientPerHour = 60;
    bool webPayment = false;
    std::string creditField = "money";  // "money" or "report_money"
    // The game whose receipts are credited: a receipt of any other app credits nothing.
    std::string bundleId;
    std::map<std::string, int64_t> productPrices;  // product id -> hundredths
    // Development only: products missing from the table are priced from the store's catalog file (the
    // one the store stand-in sells from), never from what the client says.
    bool allowUnknownProducts = false;
    std::string storeCatalogPath;
    std::map<std::string, int64_t> catalogPrices;  // read from storeCatalogPath when allowed
    // Sign-in kind ("google", "apple", "facebook") -> the game's client ids, one of which its identity tokens
    // must name as their audience (Google: the OAuth client id; Apple: the bundle id; Facebook: the app id).
    std::map<std::string, std::vector<std::string>> signInAudiences;
    DeliverySettings delivery;
    Json faults;  // endpoint -> fault description
    // The web console's password ("console"/"password"), or its hash ("console"/"password_hash", see
    // console_auth.h); both empty: the console is off.
    std::string consolePassword;
    std::string consolePasswordHash;

    // What an order of the product costs, in hundredths: the table's price, else (when allowed) the store
    // catalog's; nothing for a product the server does not sell.
    std::optional<int64_t> priceOf(const std::string& productId) const;
    // One line for the console: where prices come from and what happens to other products.
    std::string pricingSummary() const;

    // The activation result with "{base}" replaced and empty "domain" entries pointing at the server itself.
    Json activationFor(const std::string& baseUrl) const;
    // The document as it may be shown (the development endpoint, the console): the delivery secret hidden,
    // the console's password left out.
    Json shownRaw() const;
    Json popupFor(const std::string& baseUrl) const;
};

// Hundredths from a price text such as "4.99": a positive decimal with at most two places; nothing for any
// other text.
std::optional<int64_t> hundredthsOfPrice(const std::string& price);

// The built-in configuration, identical to sandbox-config.example.json.
std::string_view defaultConfigText();

// Parses a configuration document over the defaults: keys left out keep their default. Nothing (and a reason)
// when the text is not JSON or a known key has the wrong type.
std::shared_ptr<const Config> parseConfig(std::string_view text, std::string* error);
std::shared_ptr<const Config> loadConfigFile(const std::string& path, std::string* error);

// Replaces "{base}" in every text of a JSON value.
Json withBase(Json value, const std::string& baseUrl);

}  // namespace sandbox
