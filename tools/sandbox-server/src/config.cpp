/*
 * Turns the sandbox's JSON settings into a Config whose holders cannot change it. parseConfig
 * starts from the built-in document, merge-patches the given object over it and checks that each
 * known section has the right JSON type. It then passes each section to a reader (orders, sign-in
 * audiences, delivery, console), which fills its part of the Config or stops with a reason in
 * *error. Any failure returns null. The Config methods derive run-time answers from the stored
 * JSON: a product's price (table first, then the store catalog when allowed), the activation and
 * popup results with "{base}" replaced, and a copy of the document that may be shown.
 */
#include "config.h"

#include "console_auth.h"
#include "delivery_address.h"
#include "file_input.h"

#include <algorithm>
#include <cctype>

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
  "sign_in": {
    "google": { "client_ids": ["100000000001-corvanedemo.apps.example.com"] },
    "apple": { "client_ids": ["com.corvane.demo"] },
    "facebook": { "client_ids": ["100000000000001"] }
  },
  "orders": {
    "web_payment": false,
    "credit_field": "money",
    "bundle_id": "com.corvane.demo",
    "products": {
      "com.corvane.demo.gems100": 99,
      "com.corvane.demo.gems550": 499,
      "com.corvane.demo.seasonpass": 999
    },
    "allow_unknown_products": false,
    "store_catalog": ""
  },
  "delivery": {
    "url": "",
    "secret": "",
    "allowed_hosts": [],
    "max_attempts": 10,
    "retry_first_ms": 1000,
    "retry_max_ms": 600000,
    "timeout_ms": 10000,
    "ca_file": ""
  },
  "faults": {},
  "console": { "password": "", "password_hash": "" }
})json";

// The test is passed as a pointer to one of Json's is_* members, so one helper checks objects and
// arrays alike; only the message of the first failing key is written, because parseConfig stops at
// the first false.
bool checkType(const Json& doc, const char* key, bool (Json::*is)() const noexcept, const char* what,
               std::string* error) {
    // A missing key passes: most sections always come from the defaults, and "countries" has none,
    // so its absence is allowed.
    if (!doc.contains(key) || (doc[key].*is)()) return true;
    if (error) *error = std::string("\"") + key + "\" must be " + what;
    return false;
}

// Reads a number leniently: an integer as it is, a floating value truncated toward zero (30.9 ->
// 30, 0.5 -> 0); a text, boolean, null or missing key gives the fallback.
int64_t integerOr(const Json& object, const char* key, int64_t fallback) {
    // A holder that is not an object also gives the fallback, so callers may pass any section,
    // even one a merge patch turned into something else.
    if (!object.is_object() || !object.contains(key)) return fallback;
    const Json& v = object[key];
    if (v.is_number_integer()) return v.get<int64_t>();
    if (v.is_number()) return static_cast<int64_t>(v.get<double>());
    return fallback;
}

// "sign_in": {"<kind>": {"client_ids": ["..."]}}: the audiences a kind's identity tokens must name.
bool readSignInAudiences(const Json& signIn, Config& config, std::string* error) {
    // Kinds are whatever keys the section holds. Because the built-in document names three kinds
    // and merge_patch replaces arrays whole, a file that sets only one kind's "client_ids" keeps
    // the other two kinds with their built-in ids.
    for (const auto& [kind, settings] : signIn.items()) {
        // Settings that are not an object give null here, which fails the array test below; a
        // missing "client_ids" gives an empty array, which passes and leaves the kind with no
        // audience at all.
        const Json ids = settings.is_object() ? settings.value("client_ids", Json::array()) : Json();
        const bool texts = ids.is_array() && std::all_of(ids.begin(), ids.end(), [](const Json& id) {
                               return id.is_string() && !id.get<std::string>().empty();
                           });
        // One empty or non-text id refuses the whole configuration: ["a", ""] fails, [] passes.
        if (!texts) {
            if (error)
                *error = "\"sign_in\".\"" + kind + "\".\"client_ids\" must be an array of non-empty texts";
            return false;
        }
        // operator[] creates the kind's entry even for an empty list, so every kind in the section
        // appears in signInAudiences.
        auto& audiences = config.signInAudiences[kind];
        for (const Json& id : ids) audiences.push_back(id.get<std::string>());
    }
    return true;
}

// The prices of a store catalog file ({"products": [{"productId", "price": "0.99"}, ...]}), as the store
// stand-in sells them. Nothing (and a reason) when the file cannot be read or a price is no price.
std::optional<std::map<std::string, int64_t>> readCatalogPrices(const std::string& path, std::string* error) {
    std::string why;
    // The catalog is read under the same size limit as a configuration file; the reason from
    // readRegularFile is appended to the message.
    std::optional<std::string> text = readRegularFile(path, kMaxConfigFileBytes, &why);
    if (!text) {
        if (error) *error = "cannot read the store catalog " + why;
        return std::nullopt;
    }
    // A text that is not JSON is reported with the same message as a document without a "products"
    // array.
    std::optional<Json> catalog = parseOutsideJson(*text);
    if (!catalog || !catalog->is_object() || !catalog->contains("products") ||
        !(*catalog)["products"].is_array()) {
        if (error) *error = "the store catalog " + path + " has no \"products\" list";
        return std::nullopt;
    }
    std::map<std::string, int64_t> prices;
    // Entries without a text "productId" are passed over silently, but a named product with a
    // missing or unreadable price refuses the whole catalog rather than leaving that product out.
    for (const Json& product : (*catalog)["products"]) {
        if (!product.is_object() || !product.contains("productId") || !product["productId"].is_string())
            continue;
        const std::string id = product["productId"].get<std::string>();
        const Json price = product.value("price", Json());
        // The price must be a text such as "0.99"; a JSON number 0.99 is no price here.
        auto hundredths = price.is_string() ? hundredthsOfPrice(price.get<std::string>()) : std::nullopt;
        if (!hundredths) {
            if (error) *error = "the store catalog " + path + " gives product \"" + id + "\" no valid price";
            return std::nullopt;
        }
        // A product listed twice keeps its later price.
        prices[id] = *hundredths;
    }
    return prices;
}

bool parseOrders(const Json& orders, Config& config, std::string* error) {
    if (orders.contains("web_payment")) {
        const Json& web = orders["web_payment"];
        // A boolean is taken as it is; a number counts as on when its truncation is non-zero (1 ->
        // on, 0.5 -> off), and a text gives off.
        config.webPayment = web.is_boolean() ? web.get<bool>() : integerOr(orders, "web_payment", 0) != 0;
    }
    if (orders.contains("credit_field")) {
        const Json& field = orders["credit_field"];
        // A present key must be exactly "money" or "report_money"; any other value stops parsing
        // instead of falling back.
        if (!field.is_string() || (field != "money" && field != "report_money")) {
            if (error) *error = "\"orders\".\"credit_field\" must be \"money\" or \"report_money\"";
            return false;
        }
        config.creditField = field.get<std::string>();
    }
    // The built-in document supplies a bundle id, so this fails only when the file gives an empty
    // text, a non-text, or null, which merge_patch turns into removal.
    const Json bundle = orders.value("bundle_id", Json());
    if (!bundle.is_string() || bundle.get<std::string>().empty()) {
        if (error) *error = "\"orders\".\"bundle_id\" must be the game's bundle id";
        return false;
    }
    config.bundleId = bundle.get<std::string>();
    // A "products" that is not an object, or was removed with null, leaves the table empty, so
    // every product must then come from the catalog or be refused.
    if (orders.contains("products") && orders["products"].is_object()) {
        for (const auto& [product, price] : orders["products"].items()) {
            // Prices are JSON integers in hundredths: 99 is 0.99, while 0, -5, 0.99 and "0.99" are
            // refused.
            if (!price.is_number_integer() || price.get<int64_t>() <= 0) {
                if (error)
                    *error = "the price of product \"" + product +
                             "\" must be a positive whole number (hundredths)";
                return false;
            }
            config.productPrices[product] = price.get<int64_t>();
        }
    }
    // Same leniency as "web_payment": a boolean as it is, a number by whether its truncation is
    // non-zero.
    const Json allow = orders.value("allow_unknown_products", Json(false));
    config.allowUnknownProducts =
        allow.is_boolean() ? allow.get<bool>() : integerOr(orders, "allow_unknown_products", 0) != 0;
    // A "store_catalog" that is not a text counts as none.
    const Json catalog = orders.value("store_catalog", Json(""));
    config.storeCatalogPath = catalog.is_string() ? catalog.get<std::string>() : std::string();
    // The catalog is read only when unknown products are allowed. In that case a missing path or a
    // bad catalog fails the whole configuration; otherwise catalogPrices stays empty.
    if (config.allowUnknownProducts) {
        if (config.storeCatalogPath.empty()) {
            if (error)
                *error =
                    "\"orders\".\"allow_unknown_products\" needs \"store_catalog\": unknown products are "
                    "priced from the store's catalog, never from the client";
            return false;
        }
        // readCatalogPrices writes its own reason into error.
        auto prices = readCatalogPrices(config.storeCatalogPath, error);
        if (!prices) return false;
        config.catalogPrices = std::move(*prices);
    }
    return true;
}

// "console": {"password": "...", "password_hash": "pbkdf2-sha256$..."}; a hash that cannot be read is refused
// rather than leaving the console open or shut without a word.
bool readConsoleSettings(const Json& console, Config& config, std::string* error) {
    // Types are checked first because value() with a text default throws when the stored value is
    // of another type.
    for (const char* key : {"password", "password_hash"}) {
        if (console.contains(key) && !console[key].is_string()) {
            if (error) *error = std::string("\"console\".\"") + key + "\" must be a text";
            return false;
        }
    }
    // A missing key reads as an empty text; both empty leaves the console off.
    config.consolePassword = console.value("password", std::string());
    config.consolePasswordHash = console.value("password_hash", std::string());
    // Only a non-empty hash is checked, and it must parse; an empty hash leaves consolePassword to
    // decide.
    if (!config.consolePasswordHash.empty() && !ConsolePassword::hashed(config.consolePasswordHash)) {
        if (error)
            *error =
                "\"console\".\"password_hash\" must be what corvane-sandbox --hash-console-password "
                "prints (pbkdf2-sha256$<iterations>$<salt>$<hash>)";
        return false;
    }
    return true;
}

bool parseDelivery(const Json& delivery, DeliverySettings& settings, std::string* error) {
    // Prefixes every message with the "delivery" section name.
    auto fail = [&](const std::string& why) {
        if (error) *error = "\"delivery\"." + why;
        return false;
    };
    // A missing key reads as an empty text; only a present non-text fails.
    auto textOf = [&](const char* key, std::string& out) {
        const Json value = delivery.value(key, Json(""));
        if (!value.is_string()) return false;
        out = value.get<std::string>();
        return true;
    };
    // url, secret and ca_file are all read before any rule between them is checked.
    if (!textOf("url", settings.url)) return fail("\"url\" must be a text");
    if (!textOf("secret", settings.secret)) return fail("\"secret\" must be a text");
    if (!textOf("ca_file", settings.caFile)) return fail("\"ca_file\" must be a text");
    // An empty url means no fixed address and is not parsed.
    if (!settings.url.empty() && !DeliveryAddress::parse(settings.url))
        return fail("\"url\" must be an http or https address");
    // A present non-array fails; the default empty array adds no host.
    const Json hosts = delivery.value("allowed_hosts", Json::array());
    if (!hosts.is_array()) return fail("\"allowed_hosts\" must be an array of host names");
    for (const Json& host : hosts) {
        if (!host.is_string() || host.get<std::string>().empty())
            return fail("\"allowed_hosts\" must be an array of host names");
        settings.allowedHosts.push_back(host.get<std::string>());
    }
    // A notice nobody can check is worse than none: a target without a secret is a mistake to point out.
    if (settings.secret.empty() && (!settings.url.empty() || !settings.allowedHosts.empty()))
        return fail("\"secret\" must be set to send notices (\"url\" or \"allowed_hosts\" is)");
    // The struct's own values are only fallbacks for keys removed or given as non-numbers; the
    // ranges below are checked after all four are read.
    settings.maxAttempts = integerOr(delivery, "max_attempts", settings.maxAttempts);
    settings.retryFirstMs = integerOr(delivery, "retry_first_ms", settings.retryFirstMs);
    settings.retryMaxMs = integerOr(delivery, "retry_max_ms", settings.retryMaxMs);
    settings.timeoutMs = integerOr(delivery, "timeout_ms", settings.timeoutMs);
    // Example: "retry_first_ms" 5000 with "retry_max_ms" 1000 is refused, and so is "max_attempts"
    // 0.
    if (settings.maxAttempts < 1) return fail("\"max_attempts\" must be at least 1");
    if (settings.retryFirstMs < 1 || settings.retryMaxMs < settings.retryFirstMs)
        return fail("\"retry_first_ms\" must be at least 1 and \"retry_max_ms\" at least that");
    // "timeout_ms" 0 or 3600001 is refused; 3600000 (one hour) passes.
    if (settings.timeoutMs < 1 || settings.timeoutMs > 3600000)
        return fail("\"timeout_ms\" must be between 1 and 3600000");
    return true;
}

}  // namespace

// Accepts only digits, then optionally a point followed by one or two digits, as described below.
std::optional<int64_t> hundredthsOfPrice(const std::string& price) {
    // Digits, then optionally a point and one or two digits: "4.99", "5", "0.5". Anything else ("."
    // "-1", "NaN", "1e308", "4,99", "1.999") is no price a store or a table gives.
    const size_t point = price.find('.');
    // With no point, find gives npos and substr keeps the whole text: "5" has whole "5" and an
    // empty fraction.
    const std::string whole = price.substr(0, point);
    // The fraction is read only when a point was found, so "5" and "5." differ: the first has no
    // fraction, the second an empty one.
    const std::string fraction = point == std::string::npos ? std::string() : price.substr(point + 1);
    auto digitsOnly = [](const std::string& text) {
        for (char c : text) {
            if (!std::isdigit(static_cast<unsigned char>(c))) return false;
        }
        return true;
    };
    // At most twelve whole digits keeps whole * 100 below 10^14, far inside int64. An empty whole
    // part is refused, so ".5" fails here.
    if (whole.empty() || whole.size() > 12 || !digitsOnly(whole)) return std::nullopt;
    // A point must be followed by one or two digits: "5." and "1.999" fail.
    if (point != std::string::npos && (fraction.empty() || fraction.size() > 2 || !digitsOnly(fraction)))
        return std::nullopt;
    int64_t hundredths = std::stoll(whole) * 100;
    // One fractional digit counts as tenths, two as hundredths: "0.5" -> 0 + 5 * 10 = 50, "4.99"
    // -> 400 + 99 = 499, "4.09" -> 400 + 9 = 409.
    if (!fraction.empty()) hundredths += std::stoll(fraction) * (fraction.size() == 1 ? 10 : 1);
    // "0" and "0.00" give zero and are refused, matching the table's rule that a price is
    // positive.
    if (hundredths <= 0) return std::nullopt;
    return hundredths;
}

std::optional<int64_t> Config::priceOf(const std::string& productId) const {
    // The server's own table always wins, even when the catalog lists the same product at another
    // price.
    if (auto price = productPrices.find(productId); price != productPrices.end()) return price->second;
    // Without allowUnknownProducts the catalog is never consulted, even if it holds prices.
    if (!allowUnknownProducts) return std::nullopt;
    if (auto price = catalogPrices.find(productId); price != catalogPrices.end()) return price->second;
    return std::nullopt;
}

std::string Config::pricingSummary() const {
    // Read back from the built-in text, so that the line cannot drift from what ships.
    const Json builtIn = Json::parse(kDefaultConfig)["orders"]["products"];
    // The table counts as the built-in one only when it has exactly the same products at exactly
    // the same prices; a size difference, a missing id or a changed price turns demoTable false.
    bool demoTable = builtIn.size() == productPrices.size();
    std::string products;
    // std::map iterates by product id, so the listed products come out sorted.
    for (const auto& [id, price] : productPrices) {
        products += (products.empty() ? "" : ", ") + id;
        demoTable = demoTable && builtIn.contains(id) && builtIn[id] == price;
    }
    std::string line = "sandbox: orders of " + bundleId + " are priced by the server's product table (" +
                       (demoTable ? "the built-in one, for the demo's catalog: " : "from the settings: ") +
                       (products.empty() ? "no products" : products) + "); ";
    // The ending depends only on allowUnknownProducts, which parseOrders accepts only together
    // with a store catalog path.
    if (allowUnknownProducts) {
        return line + "other products are priced from the store catalog " + storeCatalogPath +
               " (allow_unknown_products, for development)";
    }
    return line + "orders for other products are refused";
}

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
    // Objects and arrays are walked recursively over their values; object keys are left as they
    // are, and numbers, booleans and null pass through unchanged.
    if (value.is_structured()) {
        for (auto& item : value) item = withBase(std::move(item), baseUrl);
    }
    return value;
}

Json Config::activationFor(const std::string& baseUrl) const {
    Json result = withBase(activation, baseUrl);
    // A non-object activation is replaced by an empty object so the domain entries can still be
    // added.
    if (!result.is_object()) result = Json::object();
    // The SDK sends every later request to "domain": pointing it at this server keeps the whole session here.
    Json& domain = result["domain"];
    if (!domain.is_object()) domain = Json::object();
    // Only missing, non-text or empty entries are filled, so a configured domain is kept; the
    // built-in document leaves both empty, so by default both point at baseUrl.
    for (const char* key : {"sdk", "pay"}) {
        if (!domain.contains(key) || !domain[key].is_string() || domain[key].get<std::string>().empty()) {
            domain[key] = baseUrl;
        }
    }
    return result;
}

Json Config::shownRaw() const {
    Json shown = raw;
    // Works on a copy: the whole console section is removed, hash included.
    if (shown.is_object()) shown.erase("console");
    // Only a non-empty secret is masked; an empty one is shown as the empty text it is.
    if (!delivery.secret.empty() && shown.contains("delivery") && shown["delivery"].is_object())
        shown["delivery"]["secret"] = "(hidden)";
    return shown;
}

Json Config::popupFor(const std::string& baseUrl) const {
    return withBase(popup, baseUrl);
}

std::shared_ptr<const Config> parseConfig(std::string_view text, std::string* error) {
    // Starting from the built-in document is what lets every key left out keep its default.
    Json doc = Json::parse(kDefaultConfig);
    std::optional<Json> given = parseOutsideJson(text);
    // Only an object is merged: under merge_patch an array or scalar would replace the whole
    // document.
    if (!given || !given->is_object()) {
        if (error) *error = "the configuration is not a JSON object (or is nested too deeply)";
        return nullptr;
    }
    // merge_patch merges objects key by key, replaces arrays and scalars whole, and removes any
    // key given as null.
    doc.merge_patch(*given);
    // A studio's product table is its whole catalog: the demo's products do not stay on sale beside it.
    const Json* givenOrders = given->contains("orders") ? &(*given)["orders"] : nullptr;
    // Objects merge key by key, so without this step the built-in product ids would stay in the
    // table beside the given ones.
    if (givenOrders && givenOrders->is_object() && givenOrders->contains("products") &&
        (*givenOrders)["products"].is_object() && doc["orders"].is_object()) {
        doc["orders"]["products"] = (*givenOrders)["products"];
    }
    // The checks run on the merged document. A section removed with null passes here and is read
    // below as an empty object, while a section of the wrong type stops parsing with its key
    // named.
    if (!checkType(doc, "activation", &Json::is_object, "an object", error) ||
        !checkType(doc, "popup", &Json::is_object, "an object", error) ||
        !checkType(doc, "verify_codes", &Json::is_object, "an object", error) ||
        !checkType(doc, "orders", &Json::is_object, "an object", error) ||
        !checkType(doc, "sign_in", &Json::is_object, "an object", error) ||
        !checkType(doc, "delivery", &Json::is_object, "an object", error) ||
        !checkType(doc, "faults", &Json::is_object, "an object", error) ||
        !checkType(doc, "console", &Json::is_object, "an object", error) ||
        !checkType(doc, "countries", &Json::is_array, "an array", error)) {
        return nullptr;
    }
    auto config = std::make_shared<Config>();
    // raw keeps the merged document, defaults included, for shownRaw and the console's settings
    // form.
    config->raw = doc;
    config->activation = doc.value("activation", Json::object());
    config->popup = doc.value("popup", Json::object());
    // "countries" has no default, so it stays null unless the file gives an array.
    config->countries = doc.contains("countries") ? doc["countries"] : Json();
    const Json codes = doc.value("verify_codes", Json::object());
    // The fallbacks matter only for a key removed or given a non-number; otherwise the merged
    // defaults supply the same values.
    config->codeTtlSeconds = integerOr(codes, "ttl_seconds", 600);
    config->codeMinIntervalSeconds = integerOr(codes, "min_interval_seconds", 30);
    config->codeMaxPerHour = integerOr(codes, "max_per_hour", 10);
    config->codeMaxPerClientPerHour = integerOr(codes, "max_per_client_per_hour", 30);
    config->codeMaxPerAccountPerHour = integerOr(codes, "max_per_account_per_hour", 10);
    config->codeMaxWrongAttempts = integerOr(codes, "max_wrong_attempts", 5);
    config->codeMaxFailuresPerClientPerHour = integerOr(codes, "max_failures_per_client_per_hour", 60);
    // The section readers run in this order; the first failure returns null with its reason, and
    // the partly filled Config is dropped.
    if (!parseOrders(doc.value("orders", Json::object()), *config, error)) return nullptr;
    if (!readSignInAudiences(doc.value("sign_in", Json::object()), *config, error)) return nullptr;
    if (!parseDelivery(doc.value("delivery", Json::object()), config->delivery, error)) return nullptr;
    config->faults = doc.value("faults", Json::object());
    if (!readConsoleSettings(doc.value("console", Json::object()), *config, error)) return nullptr;
    return config;
}

std::shared_ptr<const Config> loadConfigFile(const std::string& path, std::string* error) {
    std::string why;
    // The file is read with the configuration's size limit before any parsing.
    std::optional<std::string> text = readRegularFile(path, kMaxConfigFileBytes, &why);
    if (!text) {
        if (error) *error = "cannot read the configuration file " + why;
        return nullptr;
    }
    auto config = parseConfig(*text, &why);
    // The path is prefixed to parse errors only; read errors already got their own message above.
    if (!config && error) *error = path + ": " + why;
    return config;
}

}  // namespace sandbox
