// The addresses delivery notices are posted to. The game's own address comes from the settings; an order's
// "cburl" comes from the game client, so it is believed only when its host is one the settings allow: a
// client must not make the server post to whatever it can reach (an internal service, the loopback
// interface).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace sandbox {

struct DeliverySettings;

// An http or https address: a host (a name or an IP address), an optional port and a path with an optional
// query. Nothing else is taken: no user information, no white space or control characters, no other scheme.
struct DeliveryAddress {
    std::string scheme;  // "http" or "https"
    std::string host;    // lower case; an IPv6 address without its brackets
    int port = 0;        // the scheme's default when the address gives none
    bool portGiven = false;
    std::string target;  // path and query; "/" when the address has none

    static std::optional<DeliveryAddress> parse(const std::string& url);
    // "scheme://host:port", as the HTTP client takes it.
    std::string origin() const;
    // Whether an entry of `hosts` names this host: "name" allows any port, "name:port" only that one.
    bool allowedBy(const std::vector<std::string>& hosts) const;
};

// Where an order's notice goes: its "cburl" when that is an address whose host the settings allow, else the
// game's own address; empty when neither will do. `note` (for the log) says why a "cburl" was passed over;
// it never repeats the address, which may carry a key.
std::string deliveryTarget(const DeliverySettings& settings, const std::string& cburl, std::string* note);

// One line for the console at start: whether notices are sent, to which origin, and which hosts an order's
// "cburl" may name. Never the secret, nor the address's path and query.
std::string deliverySummary(const DeliverySettings& settings);

}  // namespace sandbox
