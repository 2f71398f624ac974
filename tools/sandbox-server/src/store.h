// The server's durable state, in one SQLite file or a PostgreSQL database: accounts and their bound
// identities, sessions, verification codes, devices, orders and credits. Used by the endpoint handlers; every
// operation is one transaction, so a crash never leaves half an account or a credit without its order, and
// concurrent repeats of a receipt can credit it only once (the credit row is keyed by the transaction), also
// when several server processes share one PostgreSQL database.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace sandbox {

class Database;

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
// TooMany: the address had its codes this hour; TooManyFromClient and TooManyForAccount: whoever asks did.
enum class CodeIssue { Issued, TooSoon, TooMany, TooManyFromClient, TooManyForAccount };
// Refused: wrong, expired, for another purpose or none sent. UsedUp: this wrong attempt was the last one the
// code allowed, a new code is needed. TooManyFailures: the address or the client tried too many wrong codes
// lately.
enum class CodeCheck { Accepted, Refused, UsedUp, TooManyFailures };

struct IssuedCode {
    CodeIssue outcome = CodeIssue::Issued;
    int64_t id = 0;  // the code's row, when issued
};

// Who asks for a code: the client address, and the account whose session came with the request, if any.
struct CodeRequester {
    std::string client;
    std::optional<int64_t> uid;
};

// How codes may be sent: how long one lives, how soon the next may follow for the same address, and how many
// one address, one client address and one account may have over the last hour.
struct CodeSendLimits {
    int64_t ttl = 600;
    int64_t minInterval = 30;
    int64_t perAddressPerHour = 10;
    int64_t perClientPerHour = 30;
    int64_t perAccountPerHour = 10;
};

// How many wrong codes are tolerated: per code, and per client address over the last hour. Not per address:
// the guesser is the one held back, never the owner's next code.
struct CodeAttemptLimits {
    int64_t perCode = 5;
    int64_t perClientPerHour = 60;
};
enum class CreditOutcome { Credited, Repeated, TransactionUsedElsewhere, OrderPaidByOther };

struct CreditResult {
    CreditOutcome outcome;
    int64_t amount = 0;  // the booked amount (also for a repeat)
};

class Store {
  public:
    static constexpr int kSchemaVersion = 3;

    // `location` is a PostgreSQL address ("postgresql://...") or the path of a SQLite file; an empty path
    // keeps the database in memory. The schema is created or brought up to date before it returns.
    static std::unique_ptr<Store> open(const std::string& location, std::string* error);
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
    // The hashes of the account's sessions still in force, newest first (at most `newest` of them).
    std::vector<std::string> liveSessionHashes(int64_t uid, int newest);

    // Only a salted hash of the code is stored, like the session tokens.
    IssuedCode issueCode(const std::string& address, const std::string& drive, const std::string& purpose,
                         const std::string& code, const CodeRequester& requester, int64_t now,
                         const CodeSendLimits& limits);
    // Accepted when `code` is the newest live code of the address for that purpose; `consume` uses it up.
    // Every wrong code counts against the code and the client, in the same transaction as the check.
    CodeCheck checkCode(const std::string& address, const std::string& purpose, const std::string& code,
                        const std::string& client, int64_t now, bool consume,
                        const CodeAttemptLimits& limits);
    // Whether the code of that row can still be used (not used up, replaced or expired).
    bool codeIsLive(int64_t id, int64_t now);

    void recordDevice(const std::string& devid, const std::string& actived, int64_t now);

    void createOrder(const Order& order, int64_t now);
    std::optional<Order> order(const std::string& outTradeNo);
    std::optional<Order> orderByUuid(const std::string& uuid);
    // The order a transaction was credited to, if it was.
    std::optional<std::string> creditedOrder(const std::string& transactionId);
    CreditResult credit(const std::string& transactionId, const std::string& outTradeNo, int64_t uid,
                        int64_t amount, const std::string& environment, const std::string& source,
                        int64_t now);
    int64_t creditCount(std::optional<int64_t> uid);
    int64_t creditedMoney(std::optional<int64_t> uid);

  private:
    class Query;
    explicit Store(std::unique_ptr<Database> db);
    bool migrate(std::string* error);
    bool migrateSqlite(std::string* error);
    bool migratePostgresql(std::string* error);
    Query query(const char* sql);
    // Runs `body` as one transaction, which it ends with commit() or rollback(); run again from the start
    // when the database gives it up for a conflict with another server process.
    template <typename Body>
    auto transaction(Body body);
    // Ends the open transaction; throws when the commit fails, so that no answer reports what was not stored.
    void commit();
    void rollback();
    bool runScript(const char* sql, const char* what, std::string* error);
    bool createFirstSchema(std::string* error);
    bool migrateToHashedCodes(std::string* error);
    bool migrateToCodeRequesters(std::string* error);
    int64_t codesSentSinceLocked(const char* sql, const std::string& key, int64_t since);
    void recordCodeFailureLocked(const std::string& address, const std::string& client, int64_t now);
    std::optional<Account> accountLocked(int64_t uid);
    std::optional<int64_t> accountOfIdentityLocked(const std::string& kind, const std::string& value);
    Account createAccountLocked(const std::string& username, const std::string& devid, int64_t now);

    std::unique_ptr<Database> db_;
    std::mutex mutex_;  // one connection, one statement at a time
};

std::string randomHex(size_t bytes);
std::string randomDigits(size_t count);
std::string sha256Hex(const std::string& text);

}  // namespace sandbox
