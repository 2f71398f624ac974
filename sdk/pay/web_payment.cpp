#include "sdk/pay/web_payment.h"

#include <cctype>
#include <cstring>

namespace corvane::pay {

namespace {

bool isHex(char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

bool queryAllowed(unsigned char c) {
    return std::isalnum(c) || (c != 0 && std::strchr("!$&'()*+,-./:;=?@_~", c) != nullptr);
}

// A control character is no text a page address may carry; it is kept as it is, so the in-app page's rule
// refuses the address instead of loading an escaped second line.
bool isControl(unsigned char c) {
    return c < 0x20 || c == 0x7F;
}

}  // namespace

std::string webPaymentAddress(const std::string& address) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < address.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(address[i]);
        const bool validEscape =
            c == '%' && i + 2 < address.size() && isHex(address[i + 1]) && isHex(address[i + 2]);
        if (queryAllowed(c) || validEscape || isControl(c)) {
            out.push_back(static_cast<char>(c));
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

}  // namespace corvane::pay
