// The address of the server's web payment page as the in-app browser opens it.
#pragma once

#include <string>

namespace corvane::pay {

// Percent-encodes every character outside the URL query's allowed set (letters, digits and
// "!$&'()*+,-./:;=?@_~"), leaving a "%" that already starts a valid "%XX" escape as it is, so an address the
// server escaped is not escaped twice. Control characters stay as they are: the page's opening rule
// (sdk/ui/web_pages.h) then refuses the address.
std::string webPaymentAddress(const std::string& address);

}  // namespace corvane::pay
