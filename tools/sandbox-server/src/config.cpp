#include "config.h"

#include "file_input.h"

namespace sandbox {

namespace {

// Kept identical to sandbox-config.example.json (a test holds them together), so that the server needs no
// file.
constexpr std::string_view kDefaultConfig = R"json({
  "activation": {
    "domain": { "sdk": "", "pay": "" },
    "csturl": "{base}/support?",
    "facebook": { "fansurl": "{base}/pages/fans" },
    "google": { "privacy": "{base}/pages/privacy" },
    "share": { "type": "url", "img": "", "url": "{base}/pages/share" },
    "adjust": {
      "event": {
        "ad_sdkact-ad": "act001",
        "ad_sdkact_only-ad": "act002",
        "sign_up_visitor-ad": "sgn001",
        "sign_up_visitor_only-ad": "sgn002",
        "login_visitor-ad": "lgn001",
        "login_visitor_only-ad": "lgn002",
        "Times_Purchase": "pay001",
        "Purchase_Unique": "pay002"
      },
      "currency": "USD"
    },
    "mtn": { "switch": 0, "hold": 0, "notice": "" },
    "report_pay_times": 1,
    "report_pay_purchase": 1
  },
  "popup": {
    "switch": 0,
    "tip": "",
    "gamename": "",
    "gameicon": "",
    "url": "",
    "closebtn": 1
  },
  "verify_codes": {
    "ttl_seconds": 600,
    "min_interval_seconds": 30,
    "max_per_hour": 10,
    "max_per_client_per_hour": 30,
    "max_per_account_per_hour": 10,
    "max_wrong_attempts": 5,
    "max_failures_per_client_per_hour": 60
  },
  "orders": { "web_payment": false, "credit_field": "money", "products": {} },
  "faults": {}
})json";

bool checkType(const Json& doc, const char* key, bool (Json::*is)() const noexcept, const char* what,
               std::string* error) {
    if (!doc.contains(key) || (doc[key].*is)()) return true;
    if (error) *error = std::string("\"") + key + "\" must be " + what;
    return false;
}

int64_t integerOr(const Json& object, const char* key, int64_t fallback) {
    if (!object.is_object() || !object.contains(key)) return fallback;
    const Json& v = object[key];
    if (v.is_number_integer()) return v.get<int64_t>();
    if (v.is_number()) return static_cast<int64_t>(v.get<double>());
    return fallback;
}

}  // namespace

std::string_view defaultConfigText() {
    return kDefaultConfig;
}

Json withBase(Json value, const std::string& baseUrl) {
    if (value.is_string()) {
        std::string text = value.get<std::string>();
        constexpr std::string_view kMarker = "{base}";
        for (size_t pos = text.find(kMarker); pos != std::string::npos; pos = text.find(kMarker, pos)) {
            text.replace(pos, kMarker.size(), baseUrl);
            pos += baseUrl.size();
        }
        return text;
    }
    if (value.is_structured()) {
        for (auto& item : value) item = withBase(std::move(item), baseUrl);
    }
    return value;
}

Json Config::activationFor(const std::string& baseUrl) const {
    Json result = withBase(activation, baseUrl);
    if (!result.is_object()) result = Json::object();
    // The SDK sends every later request to "domain": pointing it at this server keeps the whole session here.
    Json& domain = result["domain"];
    if (!domain.is_object()) domain = Json::object();
    for (const char* key : {"sdk", "pay"}) {
        if (!domain.contains(key) || !domain[key].is_string() || domain[key].get<std::string>().empty()) {
            domain[key] = baseUrl;
        }
    }
    return result;
}

Json Config::popupFor(const std::string& baseUrl) const {
    return withBase(popup, baseUrl);
}

std::shared_ptr<const Config> parseConfig(std::string_view text, std::string* error) {
    Json doc = Json::parse(kDefaultConfig);
    std::optional<Json> given = parseOutsideJson(text);
    if (!given || !given->is_object()) {
        if (error) *error = "the configuration is not a JSON object (or is nested too deeply)";
        return nullptr;
    }
    doc.merge_patch(*given);
    if (!checkType(doc, "activation", &Json::is_object, "an object", error) ||
        !checkType(doc, "popup", &Json::is_object, "an object", error) ||
        !checkType(doc, "verify_codes", &Json::is_object, "an object", error) ||
        !checkType(doc, "orders", &Json::is_object, "an object", error) ||
        !checkType(doc, "faults", &Json::is_object, "an object", error) ||
        !checkType(doc, "countries", &Json::is_array, "an array", error)) {
        return nullptr;
    }
    auto config = std::make_shared<Config>();
    config->raw = doc;
    config->activation = doc.value("activation", Json::object());
    config->popup = doc.value("popup", Json::object());
    config->countries = doc.contains("countries") ? doc["countries"] : Json();
    const Json codes = doc.value("verify_codes", Json::object());
    config->codeTtlSeconds = integerOr(codes, "ttl_seconds", 600);
    config->codeMinIntervalSeconds = integerOr(codes, "min_interval_seconds", 30);
    config->codeMaxPerHour = integerOr(codes, "max_per_hour", 10);
    config->codeMaxPerClientPerHour = integerOr(codes, "max_per_client_per_hour", 30);
    config->codeMaxPerAccountPerHour = integerOr(codes, "max_per_account_per_hour", 10);
    config->codeMaxWrongAttempts = integerOr(codes, "max_wrong_attempts", 5);
    config->codeMaxFailuresPerClientPerHour = integerOr(codes, "max_failures_per_client_per_hour", 60);
    const Json orders = doc.value("orders", Json::object());
    if (orders.contains("web_payment")) {
        const Json& web = orders["web_payment"];
        config->webPayment = web.is_boolean() ? web.get<bool>() : integerOr(orders, "web_payment", 0) != 0;
    }
    if (orders.contains("credit_field")) {
        const Json& field = orders["credit_field"];
        if (!field.is_string() || (field != "money" && field != "report_money")) {
            if (error) *error = "\"orders\".\"credit_field\" must be \"money\" or \"report_money\"";
            return nullptr;
        }
        config->creditField = field.get<std::string>();
    }
    if (orders.contains("products") && orders["products"].is_object()) {
        for (const auto& [product, price] : orders["products"].items()) {
            if (!price.is_number()) {
                if (error) *error = "the price of product \"" + product + "\" must be a number (hundredths)";
                return nullptr;
            }
            config->productPrices[product] = integerOr(orders["products"], product.c_str(), 0);
        }
    }
    config->faults = doc.value("faults", Json::object());
    return config;
}

std::shared_ptr<const Config> loadConfigFile(const std::string& path, std::string* error) {
    std::string why;
    std::optional<std::string> text = readRegularFile(path, kMaxConfigFileBytes, &why);
    if (!text) {
        if (error) *error = "cannot read the configuration file " + why;
        return nullptr;
    }
    auto config = parseConfig(*text, &why);
    if (!config && error) *error = path + ": " + why;
    return config;
}

}  // namespace sandbox
