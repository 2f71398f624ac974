// SDK settings a studio may change in the app's Info.plist, under the dictionary "CorvaneSettings". Each has
// the built-in value as its default, so an app that sets nothing behaves exactly as shipped:
//   "AddressKey"  the AES key text that opens the built-in default server addresses
//   "PublicKey"   the request envelope's RSA public key: Base64 of the PEM body, as the built-in constant
//   "ResourcePassword"  the password of VeskelImage.bundle's stored files; defaults to the one the build
//   packed
//                 the bundle with (the CMake setting CORVANE_RESOURCE_PASSWORD, "407" unless changed)
//   "ReceiptCheckURL"  where the StoreKit helper's own receipt check posts (off unless switched on); defaults
//   to
//                 the store's production receipt-verification address. The sandbox server answers at
//                 <base>/verifyReceipt in the same shape.
//   "MaxAnswerBytes"  the largest server answer the SDK takes (4 MiB unless set); a longer one is a transport
//                 failure. It is also the largest keychain record the SDK stores, since records are answers.
//   "MaxImageBytes"  the largest picture the SDK downloads (32 MiB unless set): the configured share picture.
//                 The popup's icon keeps its own smaller limit below this one.
//   "TrustedAuthority"  a PEM file of certificate authorities the SDK trusts besides the system's (none
//   unless
//                 set): a development or QA server's own authority. A path, or a file name inside the app
//                 bundle. Certificates are still checked in full (authority, host name, dates).
// Keys are settings rather than constants so that an operator can rotate them without a new SDK build; the
// limits, so that a studio whose configuration or pictures are larger can raise them.
#pragma once

#include <cstddef>
#include <string>

namespace corvane::settings {

std::string addressKey();
// The public-key setting in its stored form (Base64 of the PEM body).
std::string publicKeyConstant();
std::string resourcePassword();
std::string receiptCheckAddress();
// A positive whole number of bytes; anything else gives the default.
std::size_t maxAnswerBytes();
std::size_t maxImageBytes();
// The file of "TrustedAuthority" as a path (a bare name resolved inside the app bundle); empty when unset.
std::string trustedAuthorityFile();

// The IV text that goes with the address key; it has no effect on the result.
inline constexpr const char* kAddressIV = "730258196kzmrtypx";

}  // namespace corvane::settings
