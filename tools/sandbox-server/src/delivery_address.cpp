/*
 * Parses and checks the http and https addresses that notices are posted to, and chooses between
 * an order's "cburl" and the game's own address. parse refuses long or non-printable text,
 * lower-cases the scheme and splits off the authority and the target. splitAuthority splits host
 * and port for both parse and allowedBy, so a parsed address and each allowed-host entry are
 * compared in the same lower-cased form. deliveryTarget combines parse and allowedBy to pick the
 * address, and deliverySummary describes the same settings for the start-up line.
 */
#include "delivery_address.h"

#include "config.h"

#include <algorithm>
#include <cctype>

namespace sandbox {

namespace {

std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool hostNameCharacters(const std::string& host) {
    return !host.empty() && std::all_of(host.begin(), host.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '.' || c == '-';
    });
}

bool ipv6Characters(const std::string& host) {
    return !host.empty() && std::all_of(host.begin(), host.end(), [](unsigned char c) {
        return std::isxdigit(c) || c == ':' || c == '.';
    });
}

std::optional<int> portNumber(const std::string& text) {
    // At most five digits keeps stoi from overflowing; the range check then refuses "0" and
    // "99999", while "080" passes as 80.
    if (text.empty() || text.size() > 5) return std::nullopt;
    if (!std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); }))
        return std::nullopt;
    const int port = std::stoi(text);
    if (port < 1 || port > 65535) return std::nullopt;
    return port;
}

// "host" or "host:port" (an IPv6 host in brackets) split; nothing when either part is no host or port.
std::optional<std::pair<std::string, std::optional<int>>> splitAuthority(const std::string& authority) {
    std::string host;
    std::string rest;
    // A bracketed IPv6 host: "[::1]:8080" gives host "::1" and rest ":8080".
    if (!authority.empty() && authority.front() == '[') {
        const size_t close = authority.find(']');
        if (close == std::string::npos) return std::nullopt;
        host = authority.substr(1, close - 1);
        rest = authority.substr(close + 1);
        if (!ipv6Characters(host)) return std::nullopt;
    } else {
        // Without brackets the first colon splits, so a bare IPv6 address such as "::1" leaves an
        // empty host and is refused.
        const size_t colon = authority.find(':');
        host = authority.substr(0, colon);
        rest = colon == std::string::npos ? std::string() : authority.substr(colon);
        if (!hostNameCharacters(host)) return std::nullopt;
    }
    std::optional<int> port;
    if (!rest.empty()) {
        if (rest.front() != ':') return std::nullopt;
        port = portNumber(rest.substr(1));
        if (!port) return std::nullopt;
    }
    // The port stays empty when absent, so parse can tell a given port from the scheme's default.
    return std::make_pair(lowerCase(host), port);
}

}  // namespace

std::optional<DeliveryAddress> DeliveryAddress::parse(const std::string& url) {
    if (url.size() > 2048) return std::nullopt;
    for (unsigned char c : url) {
        if (c <= 0x20 || c >= 0x7F) return std::nullopt;  // also no white space: it would split the line
    }
    const size_t schemeEnd = url.find("://");
    if (schemeEnd == std::string::npos) return std::nullopt;
    DeliveryAddress address;
    address.scheme = lowerCase(url.substr(0, schemeEnd));
    if (address.scheme != "http" && address.scheme != "https") return std::nullopt;
    const size_t authorityStart = schemeEnd + 3;
    // When no '/', '?' or '#' follows, npos minus the start still makes substr take the rest of
    // the text.
    const size_t authorityEnd = url.find_first_of("/?#", authorityStart);
    const std::string authority = url.substr(authorityStart, authorityEnd - authorityStart);
    if (authority.find('@') != std::string::npos) return std::nullopt;  // user information hides the host
    auto split = splitAuthority(authority);
    if (!split) return std::nullopt;
    address.host = split->first;
    address.portGiven = split->second.has_value();
    address.port = split->second.value_or(address.scheme == "https" ? 443 : 80);
    std::string target = authorityEnd == std::string::npos ? std::string() : url.substr(authorityEnd);
    target = target.substr(0, target.find('#'));  // a fragment is the client's, never sent
    if (target.empty() || target.front() == '?') target = "/" + target;
    address.target = target;
    return address;
}

std::string DeliveryAddress::origin() const {
    const bool ipv6 = host.find(':') != std::string::npos;
    return scheme + "://" + (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

bool DeliveryAddress::allowedBy(const std::vector<std::string>& hosts) const {
    for (const std::string& entry : hosts) {
        auto allowed = splitAuthority(lowerCase(entry));
        if (!allowed || allowed->first != host) continue;
        if (!allowed->second || *allowed->second == port) return true;
    }
    return false;
}

std::string deliveryTarget(const DeliverySettings& settings, const std::string& cburl, std::string* note) {
    // With no secret nothing is sent, not even to the game's own address.
    if (settings.secret.empty()) return {};
    if (!cburl.empty()) {
        auto address = DeliveryAddress::parse(cburl);
        // The original text is returned, not the parsed form; the sender parses it again at each
        // attempt.
        if (address && address->allowedBy(settings.allowedHosts)) return cburl;
        if (note) {
            *note =
                address
                    ? "the order's \"cburl\" names a host that \"delivery\".\"allowed_hosts\" does not list"
                    : "the order's \"cburl\" is no http or https address";
            *note += settings.url.empty() ? ", and the game has no \"delivery\".\"url\": no notice is sent"
                                          : "; the notice goes to the game's \"delivery\".\"url\"";
        }
    }
    return settings.url;
}

std::string deliverySummary(const DeliverySettings& settings) {
    if (settings.secret.empty()) return "sandbox: delivery notices off (no \"delivery\".\"secret\")";
    std::string line = "sandbox: delivery notices of credited orders ";
    auto address = DeliveryAddress::parse(settings.url);
    line += address ? "go to " + address->origin() : std::string("have no address of the game's own");
    if (settings.allowedHosts.empty()) return line + "; an order's \"cburl\" is not used (no allowed hosts)";
    line += "; an order's \"cburl\" is used for the hosts ";
    for (size_t i = 0; i < settings.allowedHosts.size(); ++i)
        line += (i ? ", " : "") + settings.allowedHosts[i];
    return line;
}

}  // namespace sandbox
