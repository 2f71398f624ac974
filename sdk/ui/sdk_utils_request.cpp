// The request builders of SDKUtils.
#include "sdk/core/keychain_store.h"
#include "sdk/core/sdk_context.h"
#include "sdk/ui/language_manager.h"
#include "sdk/ui/sdk_utils.h"

#include <regex>

namespace corvane {

using platform::Value;

namespace {

bool isUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

std::string percentEncoded(const std::string& text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (isUnreserved(byte)) {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 0x0F]);
        }
    }
    return out;
}

void setIfPresent(Value& fields, const char* name, const std::optional<std::string>& value) {
    if (value) fields[name] = *value;
}

}  // namespace

std::optional<std::string> SDKUtils::jsonText(const Value& object) {
    if (!object.is_object() && !object.is_array()) return std::nullopt;
    return object.dump(2, ' ', false, nlohmann::detail::error_handler_t::replace);
}

Value SDKUtils::customerServiceParameters() {
    const SDKContext& context = SDKContext::shared();
    Value fields = Value::object();
    setIfPresent(fields, "language", context.os_language());
    setIfPresent(fields, "country", context.os_country());
    fields["gameid"] = context.customer_ID;
    setIfPresent(fields, "pkgbnd", context.bundle_id());
    fields["brand"] = "iPhone";
    fields["os"] = "1";
    fields["cpyid"] = context.cpyid();
    setIfPresent(fields, "release", context.os_version());
    fields["sdkInt"] = context.SDKVersion();
    setIfPresent(fields, "model", context.os_exmodel());
    fields["screenResolution"] = context.os_screenResolution();
    const Value user = loadUserInfor();
    const Value& uid = platform::field(user, "uid");
    if (!uid.is_null()) fields["uid"] = platform::textForm(uid);
    return fields;
}

std::string SDKUtils::queryText(const Value& dictionary) {
    std::string text;
    if (!dictionary.is_object()) return text;
    for (const auto& [key, value] : dictionary.items()) {
        if (!text.empty()) text += '&';
        text += percentEncoded(key);
        text += '=';
        text += percentEncoded(platform::textForm(value));
    }
    return text;
}

std::optional<std::string> SDKUtils::customerServiceAddress(const Value& extraFields) {
    auto base = SDKContext::shared().customerServiceUrl();
    if (!base || base->empty()) return std::nullopt;
    Value fields = customerServiceParameters();
    if (extraFields.is_object()) {
        for (const auto& [key, value] : extraFields.items()) fields[key] = value;
    }
    // The pairs are already percent-encoded one by one, so the text is appended as it is.
    return *base + queryText(fields);
}

bool SDKUtils::isValidEmail(const std::string& text) {
    // No address is longer than 254 characters. The check comes first because the pattern matcher recurses
    // once per character: a long enough text typed by a player would overflow the stack.
    constexpr std::size_t kMaxAddressLength = 254;
    if (text.size() > kMaxAddressLength) return false;
    // Any top-level domain of two letters or more (".online", ".company" are as real as ".com").
    static const std::regex pattern("[A-Z0-9a-z._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,}");
    return std::regex_match(text, pattern);
}

Value SDKUtils::countryCodes() {
    if (auto stored = KeychainStore::loadArray(kCountryCodeKey); stored && platform::hasEntries(*stored)) {
        return *stored;
    }
    return LanguageManager::countryCodeList().value_or(Value());
}

}  // namespace corvane
