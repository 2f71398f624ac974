/*
 * Checks and records the sandbox's delivery notices. open creates the SQLite grants table and
 * hands back a receiver. receive checks the timestamp's form, the HMAC-SHA256 signature over
 * "timestamp.body" and the timestamp's distance from the caller's clock, then parses the JSON into
 * a Grant for grantOnce. grantOnce inserts keyed on delivery_id, so a repeated notice changes no
 * row and is answered 200 without a grant. grantOnce and grants share one connection under mutex_.
 */
#include "delivery_receiver.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sqlite3.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cctype>

namespace game_server {

namespace {

// Twelve digits are at most 999999999999, far inside int64_t, so the std::stoll in receive cannot
// overflow.
constexpr size_t kMaxTimestampDigits = 12;

// Each MAC byte becomes two lowercase hex characters, high nibble first: 0xa3 becomes "a3", and
// SHA-256's 32 bytes give 64 characters.
std::string hmacHex(const std::string& secret, const std::string& message) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> mac{};
    unsigned int length = 0;
    HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()),
         reinterpret_cast<const unsigned char*>(message.data()), message.size(), mac.data(), &length);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out.push_back(kHex[mac[i] >> 4]);
        out.push_back(kHex[mac[i] & 15]);
    }
    return out;
}

// Anything but a string at key yields empty: a numeric uid 42 gives "".
std::string textOf(const nlohmann::json& body, const char* key) {
    const auto it = body.find(key);
    return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

// Refuses to open without a secret. error is written only when the caller passed a pointer.
std::unique_ptr<DeliveryReceiver> DeliveryReceiver::open(const Options& options, std::string* error) {
    if (options.secret.empty()) {
        if (error) *error = "no secret: notices cannot be checked";
        return nullptr;
    }
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(options.databasePath.c_str(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        // A failed sqlite3_open_v2 may still return a handle holding the message, so it is read
        // and then closed; sqlite3_close on null does nothing.
        if (error) *error = "cannot open " + options.databasePath + ": " + (db ? sqlite3_errmsg(db) : "?");
        sqlite3_close(db);
        return nullptr;
    }
    // A statement that meets another connection's lock retries for up to 5000 ms before failing as
    // busy.
    sqlite3_busy_timeout(db, 5000);
    // A grant is answered 2xx only once it is on disk: FULL makes each commit durable, not just consistent.
    const char* schema = R"sql(
        PRAGMA journal_mode=WAL;
        PRAGMA synchronous=FULL;
        CREATE TABLE IF NOT EXISTS grants (
            delivery_id TEXT PRIMARY KEY,
            out_trade_no TEXT NOT NULL,
            uid TEXT NOT NULL,
            roleid TEXT NOT NULL,
            productid TEXT NOT NULL,
            amount INTEGER NOT NULL,
            granted_at INTEGER NOT NULL);)sql";
    char* message = nullptr;
    if (sqlite3_exec(db, schema, nullptr, nullptr, &message) != SQLITE_OK) {
        if (error) *error = std::string("cannot create the grants table: ") + (message ? message : "?");
        sqlite3_free(message);
        sqlite3_close(db);
        return nullptr;
    }
    // The constructor is private, so every receiver has its schema in place.
    return std::unique_ptr<DeliveryReceiver>(new DeliveryReceiver(db, options));
}

DeliveryReceiver::DeliveryReceiver(sqlite3* db, Options options) : db_(db), options_(std::move(options)) {}

DeliveryReceiver::~DeliveryReceiver() {
    sqlite3_close(db_);
}

bool DeliveryReceiver::signatureHolds(const std::string& timestamp, const std::string& signature,
                                      const std::string& body) const {
    constexpr std::string_view kPrefix = "sha256=";
    // The signature must start with "sha256="; a shorter or different prefix fails here.
    if (signature.compare(0, kPrefix.size(), kPrefix) != 0) return false;
    const std::string given = signature.substr(kPrefix.size());
    // The raw body is signed exactly as received, so the check must run on those bytes and not on
    // re-serialised JSON.
    const std::string expected = hmacHex(options_.secret, timestamp + "." + body);
    // Compared in constant time, so the answer's timing tells nothing of how much of a guess was right.
    return given.size() == expected.size() && CRYPTO_memcmp(given.data(), expected.data(), given.size()) == 0;
}

Verdict DeliveryReceiver::receive(const std::string& timestamp, const std::string& signature,
                                  const std::string& body, int64_t now) {
    // Checked before the signature, so an empty, overlong or non-digit header is refused without
    // hashing; the unsigned char parameter keeps std::isdigit defined for high bytes.
    const bool digits =
        !timestamp.empty() && timestamp.size() <= kMaxTimestampDigits &&
        std::all_of(timestamp.begin(), timestamp.end(), [](unsigned char c) { return std::isdigit(c); });
    if (!digits) return {401, "missing or malformed timestamp"};
    // The signature first: nothing of an unsigned body is read.
    if (!signatureHolds(timestamp, signature, body)) return {401, "bad signature"};
    const int64_t signedAt = std::stoll(timestamp);
    // With windowSeconds 300 and now 1000, timestamps 700 through 1300 pass.
    if (signedAt < now - options_.windowSeconds || signedAt > now + options_.windowSeconds)
        return {401, "timestamp outside the window"};
    // With exceptions off, malformed JSON parses to a discarded value, which is not an object and
    // gets 400.
    const auto notice = nlohmann::json::parse(body, nullptr, false);
    if (!notice.is_object() || textOf(notice, "delivery_id").empty()) return {400, "not a delivery notice"};
    Grant grant;
    grant.deliveryId = textOf(notice, "delivery_id");
    grant.outTradeNo = textOf(notice, "out_trade_no");
    grant.uid = textOf(notice, "uid");
    grant.roleid = textOf(notice, "roleid");
    grant.productid = textOf(notice, "productid");
    const auto amount = notice.find("amount");
    // A non-integer amount, such as 1.99 or "199", becomes 0.
    grant.amount = amount != notice.end() && amount->is_number_integer() ? amount->get<int64_t>() : 0;
    grant.grantedAt = now;
    return grantOnce(grant);
}

Verdict DeliveryReceiver::grantOnce(const Grant& grant) {
    // The lock keeps prepare, step and sqlite3_changes together, so the change count is this
    // insert's and not another thread's.
    std::lock_guard lock(mutex_);
    // A real game adds the product to the role's inventory here, in the same transaction as the grant row,
    // so that the goods and the record of having given them cannot part.
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(
        db_,
        "INSERT INTO grants (delivery_id, out_trade_no, uid, roleid, productid, amount, granted_at) "
        "VALUES (?, ?, ?, ?, ?, ?, ?) ON CONFLICT (delivery_id) DO NOTHING",
        -1, &insert, nullptr);
    int index = 1;
    for (const std::string* text :
         {&grant.deliveryId, &grant.outTradeNo, &grant.uid, &grant.roleid, &grant.productid})
        sqlite3_bind_text(insert, index++, text->data(), static_cast<int>(text->size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(insert, index++, grant.amount);
    sqlite3_bind_int64(insert, index, grant.grantedAt);
    const int rc = sqlite3_step(insert);
    sqlite3_finalize(insert);
    // Not stored: answered 500, so the sandbox tries again.
    if (rc != SQLITE_DONE) return {500, "the grant could not be stored"};
    // No row changed means delivery_id was already stored and the insert was skipped: 200 stops
    // the retries, with granted left false.
    if (sqlite3_changes(db_) == 0) return {200, "already granted"};
    return {200, "granted", true};
}

std::vector<Grant> DeliveryReceiver::grants() {
    std::lock_guard lock(mutex_);
    sqlite3_stmt* select = nullptr;
    // Ties on granted_at, as within one second, are ordered by delivery_id, so the list's order is
    // stable.
    sqlite3_prepare_v2(
        db_,
        "SELECT delivery_id, out_trade_no, uid, roleid, productid, amount, granted_at FROM grants "
        "ORDER BY granted_at, delivery_id",
        -1, &select, nullptr);
    // A NULL column gives a null pointer, mapped to an empty string.
    auto text = [&](int column) {
        const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(select, column));
        return data ? std::string(data) : std::string();
    };
    std::vector<Grant> found;
    while (sqlite3_step(select) == SQLITE_ROW) {
        found.push_back({text(0), text(1), text(2), text(3), text(4), sqlite3_column_int64(select, 5),
                         sqlite3_column_int64(select, 6)});
    }
    sqlite3_finalize(select);
    return found;
}

}  // namespace game_server
