// The server's durable state in one SQLite file: accounts and their bound identities, sessions, verification
// codes, devices, orders and credits. Used by the endpoint handlers; every operation is one transaction, so a
// crash never leaves half an account or a credit without its order, and concurrent repeats of a receipt can
// credit it only once (the credit row is keyed by the transaction).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

namespace sandbox {

struct Account {
    int64_t uid = 0;
    std::string username;
    std::map<std::string, std::string> identities;  // kind ("email", "mobile", ...) -> value
};

struct Order {
    std::string outTradeNo;
    std::string uuid;
    int64_t uid = 0;
    std::string productId;
    std::string money;
    std::string fieldsJson;
    std::string status;  // "created" or "paid"
};

enum class BindOutcome { Bound, AlreadyBoundHere, BoundToOther, KindTaken };
enum class CodeIssue { Issued, TooSoon, TooMany };
enum class CreditOutcome { Credited, Repeated, TransactionUsedElsewhere, OrderPaidByOther };

struct CreditResult {
    CreditOutcome outcome;
    int64_t amount = 0;  // the booked amount (also for a repeat)
};

class Store {
public:
    static constexpr int kSchemaVersion = 1;

    // An empty path keeps the database in memory.
    static std::unique_ptr<Store> open(const std::string& path, std::string* error);
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    int schemaVersion();

    Account createGuest(const std::string& devid, int64_t now);
    std::optional<Account> account(int64_t uid);
    std::optional<int64_t> accountOfIdentity(const std::string& kind, const std::string& value);
    // The account that owns the identity, created (and the identity bound to it) on first use.
    Account loginWithIdentity(const std::string& kind, const std::string& value, const std::string& devid,
                              int64_t now, bool* created);
    BindOutcome bindIdentity(int64_t uid, const std::string& kind, const std::string& value, int64_t now);

    // Sessions: only a hash of each token is kept.
    std::string issueSession(int64_t uid, int64_t now);
    std::optional<int64_t> sessionAccount(const std::string& token);
    void revokeSessions(int64_t uid);

    CodeIssue issueCode(const std::string& address, const std::string& drive, const std::string& purpose,
                        const std::string& code, int64_t now, int64_t ttl, int64_t minInterval, int64_t maxPerHour);
    // True when `code` is the newest live code of the address for that purpose; `consume` uses it up.
    bool checkCode(const std::string& address, const std::string& purpose, const std::string& code, int64_t now,
                   bool consume);
    std::optional<std::string> latestCode(const std::string& address, int64_t now);

    void recordDevice(const std::string& devid, const std::string& actived, int64_t now);

    void createOrder(const Order& order, int64_t now);
    std::optional<Order> order(const std::string& outTradeNo);
    std::optional<Order> orderByUuid(const std::string& uuid);
    // The order a transaction was credited to, if it was.
    std::optional<std::string> creditedOrder(const std::string& transactionId);
    CreditResult credit(const std::string& transactionId, const std::string& outTradeNo, int64_t uid, int64_t amount,
                        const std::string& environment, const std::string& source, int64_t now);
    int64_t creditCount(std::optional<int64_t> uid);
    int64_t creditedMoney(std::optional<int64_t> uid);

private:
    class Query;
    explicit Store(sqlite3* db);
    bool migrate(std::string* error);
    Query query(const char* sql);
    void exec(const char* sql);
    std::optional<Account> accountLocked(int64_t uid);
    std::optional<int64_t> accountOfIdentityLocked(const std::string& kind, const std::string& value);
    Account createAccountLocked(const std::string& username, const std::string& devid, int64_t now);

    sqlite3* db_;
    std::mutex mutex_;  // one connection, one writer at a time
    std::unordered_map<const char*, sqlite3_stmt*> statements_;
};

std::string randomHex(size_t bytes);
std::string randomDigits(size_t count);
std::string sha256Hex(const std::string& text);

}  // namespace sandbox
