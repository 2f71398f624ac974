/*
 * Builds and reads the wire format shared by both request cores. parameterFields merges the call
 * fields with device and SDK fields from SDKContext. parameterText flattens them into
 * percent-escaped key=value pairs, and body encrypts that text with the context's RSA public key.
 * On the way back, outcomeOf, answerCode and answerMessage read what the session returned.
 */
#include "sdk/net/request_envelope.h"

#include "platform/foundation/device_profile.h"
#include "sdk/core/sdk_context.h"
#include "sdk/net/rsa_util.h"

#include <climits>
#include <utility>
#include <vector>

namespace corvane::envelope {

namespace {

// An absent source erases any call field of the same name, so a caller cannot supply a value the
// context lacks.
void setOrRemove(Value& fields, const char* name, const std::optional<std::string>& value) {
    if (value) {
        fields[name] = *value;
    } else {
        fields.erase(name);
    }
}

}  // namespace

Value parameterFields(const Value& callFields) {
    // Call fields that are not an object are replaced by an empty one; null, for example, yields
    // only the common fields.
    Value fields = callFields.is_object() ? callFields : Value::object();
    const SDKContext& context = SDKContext::shared();
    // The sources are read afresh for every request, in this order, as the server expects them.
    // A game id the game never set is absent, not an empty text.
    setOrRemove(fields, "gameid",
                context.GameID.empty() ? std::nullopt : std::optional<std::string>(context.GameID));
    setOrRemove(fields, "lang", context.os_language());
    setOrRemove(fields, "sdkver", context.SDKVersion());
    setOrRemove(fields, "devid", context.devid());
    setOrRemove(fields, "pkgbnd", context.bundle_id());
    setOrRemove(fields, "idfa", context.IDFA());
    setOrRemove(fields, "os", context.os_type());
    setOrRemove(fields, "osver", context.os_version());
    setOrRemove(fields, "exmodel", context.os_exmodel());
    setOrRemove(fields, "creqtime", context.timeStamp());
    setOrRemove(fields, "dtorid", context.dtorid());
    setOrRemove(fields, "versioncode", context.versioncode());
    setOrRemove(fields, "fcmtoken", context.fcmToken());
    setOrRemove(fields, "attributiontoken", context.attributionToken());
    setOrRemove(fields, "caid", context.caid());
    // The token is kept out of the encrypted text; the cores send it as a header through tokenOf
    // instead.
    fields.erase("token");
    return fields;
}

namespace {

bool needsEscaping(unsigned char byte) {
    return byte == '%' || byte == '&' || byte == '=' || byte == '+' || byte < 0x20 || byte == 0x7F;
}

// Each escaped byte becomes "%" and two upper-case hex digits, so "1&uid=999" becomes
// "1%26uid%3D999" and a line feed becomes "%0A".
void appendValue(std::string& text, const std::string& value) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (!needsEscaping(byte)) {
            text += c;
            continue;
        }
        text += '%';
        text += kHex[byte >> 4];
        text += kHex[byte & 0x0F];
    }
}

}  // namespace

std::string parameterText(const Value& callFields) {
    const Value fields = parameterFields(callFields);
    std::string text;
    text.reserve(1024);
    for (const auto& [key, value] : fields.items()) {
        text += key;
        text += '=';
        appendValue(text, platform::textForm(value));
        // Every pair ends in "&", the last one included, so two pairs a=x and b=y give "a=x&b=y&".
        text += '&';
    }
    return text;
}

std::string body(const std::string& parameterText) {
    auto cipher = RSAUtil::publicKeyEncryptText(parameterText, SDKContext::shared().RSA_PublicKey());
    std::string body = "envkeydata=";
    body += cipher ? *cipher : std::string("(null)");
    return body;
}

// Codes outside the table, 0 included, get the default message.
std::string failureMessage(int code) {
    switch (code) {
        case 401:
            return "访问由于凭据无效被拒绝";
        case 500:
            return "服务器异常！";
        case -1001:
            return "网络请求超时，请稍后重试！";
        case -1002:
            return "不支持的URL！";
        case -1003:
            return "未能找到指定的服务器！";
        case -1004:
            return "服务器连接失败！";
        case -1005:
            return "连接丢失，请稍后重试！";
        case -1009:
            return "互联网连接似乎是离线！";
        case -1012:
            return "操作无法完成！";
        default:
            return "网络请求发生未知错误，请稍后再试！";
    }
}

std::optional<std::string> tokenOf(const Value& callFields) {
    if (!callFields.is_object()) return std::nullopt;
    auto found = callFields.find("token");
    if (found == callFields.end()) return std::nullopt;
    // The token's text form is used, whatever its JSON type.
    return platform::textForm(*found);
}

std::optional<std::string> acceptLanguage() {
    const std::vector<std::string> languages = platform::DeviceProfile::preferredLanguages();
    // An empty preference list means no Accept-Language header is set at all.
    if (languages.empty()) return std::nullopt;
    return languages.front();
}

Outcome outcomeOf(const platform::net::URLResult& result) {
    Outcome outcome;
    // Any body counts as arrived, whatever the HTTP status: a 500 that carries a body is handed on
    // as an answer, not as failure 500.
    if (result.data) {
        outcome.arrived = true;
        // Only a JSON object or array counts as an answer; anything else reads as no object at all.
        auto parsed = platform::parseJSON(*result.data);
        if (parsed && (parsed->is_object() || parsed->is_array())) outcome.answer = std::move(*parsed);
        return outcome;
    }
    const long status = result.response ? result.response->statusCode : 0;
    // Without a body, a non-zero HTTP status takes precedence over the session's error code; with
    // no response and error code -1009, the failure code is -1009.
    outcome.failureCode = status != 0 ? static_cast<int>(status) : result.errorCode;
    return outcome;
}

int answerCode(const Value& answer) {
    auto code = platform::integerValue(platform::field(answer, "code"));
    // Codes outside int's range read as 0 rather than being cast: a bare cast would truncate
    // 4294967496 to 200 and turn it into success.
    if (!code || *code < INT_MIN || *code > INT_MAX) return 0;
    return static_cast<int>(*code);
}

std::string answerMessage(const Value& answer) {
    return platform::scalarText(platform::field(answer, "msg")).value_or(std::string());
}

}  // namespace corvane::envelope
