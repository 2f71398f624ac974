#include "web_payment.h"

namespace sandbox {

namespace {

// The owner's newest sessions whose tickets are honoured; an older session's page has expired.
constexpr int kSessionsChecked = 64;

// HMAC-SHA256 keyed by the session's stored hash: only the server, which keeps the hash, and the session's
// holder, who has the token, can make it; the token itself never appears in an address.
std::string ticketFor(const std::string& sessionHash, const std::string& outTradeNo) {
    return hmacSha256Hex(sessionHash, "web payment " + outTradeNo);
}

bool sameTicket(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;  // compare in constant time
    for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

}  // namespace

std::string webPaymentAddress(const std::string& baseUrl, const std::string& outTradeNo,
                              const std::string& sessionToken) {
    // The order number is the server's own ("CV" + digits + hex) and the ticket hex: nothing to escape.
    return baseUrl + "/pay/page?out_trade_no=" + outTradeNo +
           "&ticket=" + ticketFor(sha256Hex(sessionToken), outTradeNo);
}

WebPaymentAccess webPaymentAccess(Store& store, const std::optional<Order>& order,
                                  const std::string& sessionToken, const std::string& ticket) {
    if (sessionToken.empty() && ticket.empty()) return WebPaymentAccess::NoCredential;
    if (!order) return WebPaymentAccess::Refused;
    if (!sessionToken.empty()) {
        return store.sessionAccount(sessionToken) == order->uid ? WebPaymentAccess::Granted
                                                                : WebPaymentAccess::Refused;
    }
    for (const std::string& hash : store.liveSessionHashes(order->uid, kSessionsChecked)) {
        if (sameTicket(ticketFor(hash, order->outTradeNo), ticket)) return WebPaymentAccess::Granted;
    }
    return WebPaymentAccess::Refused;
}

}  // namespace sandbox
