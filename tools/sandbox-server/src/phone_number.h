// Phone identities. A number is only an identity together with its country calling code: the same national
// number in two countries belongs to two people. Codes and accounts are keyed on "+<country> <digits>", which
// also makes "010-1234 5678" and "01012345678" the same number.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sandbox {

struct PhoneNumber {
    std::string countryCode;  // digits only, without "+"
    std::string digits;       // the national number's digits

    // Country code with or without its "+"; a number of digits, spaces and dashes. Nothing for anything else.
    static std::optional<PhoneNumber> parse(std::string_view countryCode, std::string_view number);
    // The inverse of key().
    static std::optional<PhoneNumber> fromKey(std::string_view key);

    std::string key() const { return "+" + countryCode + " " + digits; }
};

// The national digits of a number typed with spaces or dashes; nothing when other characters are in it.
std::optional<std::string> phoneDigits(std::string_view number);

}  // namespace sandbox
