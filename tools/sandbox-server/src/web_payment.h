// The server's web payment: "/orders/create" answers the address of a page ("qzfUrl") when "orders"/
// "web_payment" is on, the page shows the order, and its "Pay" button posts "/pay/confirm", which credits the
// order's own amount once. Both exist only while web payment is on, and both act only for the order's owner:
// the request carries a live session of the owner (the "token" header or field), or the page's ticket, which
// stands for the session that created the order and lapses with it (a browser page has no header to send).
#pragma once

#include "store.h"

#include <optional>
#include <string>

namespace sandbox {

// The page's address for an order created under the session `sessionToken`.
std::string webPaymentAddress(const std::string& baseUrl, const std::string& outTradeNo,
                              const std::string& sessionToken);

enum class WebPaymentAccess { Granted, NoCredential, Refused };

// Whether a request for the page or its confirmation may act on `order`: with the owner's live session
// (`sessionToken`), or with the ticket of one of the owner's live sessions. An unknown order is refused like
// someone else's.
WebPaymentAccess webPaymentAccess(Store& store, const std::optional<Order>& order,
                                  const std::string& sessionToken, const std::string& ticket);

}  // namespace sandbox
