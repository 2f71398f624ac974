/*
 * Turns a typed country code and phone number into digit-only parts. Both are trimmed of
 * surrounding whitespace; the country code may lead with "+" and must then be 1 to 4 digits, and
 * the number may mix spaces and dashes among 4 to 15 digits. PhoneNumber::parse needs both parts
 * valid, and fromKey splits a "+<country> <digits>" key at its first space and sends both halves
 * back through parse.
 */
#include "phone_number.h"

#include <cctype>

namespace sandbox {

namespace {

constexpr size_t kMinNumberDigits = 4;
constexpr size_t kMaxNumberDigits = 15;  // the longest international number has 15 digits
constexpr size_t kMaxCountryDigits = 4;

bool isDigit(char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return text;
}

// For example " +86 " gives "86", while "+" alone or "12345" give nothing.
std::optional<std::string> countryDigits(std::string_view code) {
    code = trimmed(code);
    if (!code.empty() && code.front() == '+') code.remove_prefix(1);
    if (code.empty() || code.size() > kMaxCountryDigits) return std::nullopt;
    for (char c : code) {
        if (!isDigit(c)) return std::nullopt;
    }
    return std::string(code);
}

}  // namespace

std::optional<std::string> phoneDigits(std::string_view number) {
    number = trimmed(number);
    std::string digits;
    for (char c : number) {
        if (isDigit(c)) {
            digits.push_back(c);
        } else if (c != ' ' && c != '-') {
            return std::nullopt;
        }
        // Checked inside the loop, so an overlong input is refused at its sixteenth digit.
        if (digits.size() > kMaxNumberDigits) return std::nullopt;
    }
    if (digits.size() < kMinNumberDigits) return std::nullopt;
    return digits;
}

std::optional<PhoneNumber> PhoneNumber::parse(std::string_view countryCode, std::string_view number) {
    auto country = countryDigits(countryCode);
    auto digits = phoneDigits(number);
    if (!country || !digits) return std::nullopt;
    return PhoneNumber{std::move(*country), std::move(*digits)};
}

std::optional<PhoneNumber> PhoneNumber::fromKey(std::string_view key) {
    if (key.empty() || key.front() != '+') return std::nullopt;
    // For example "+86 010 1234" becomes parse("+86", "010 1234"); later spaces stay in the
    // number, where they are allowed.
    size_t space = key.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    return parse(key.substr(0, space), key.substr(space + 1));
}

}  // namespace sandbox
