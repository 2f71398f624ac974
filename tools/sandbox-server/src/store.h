// The server's durable state, in one SQLite file or a PostgreSQL database: accounts and their bound
// identities, sessions, verification codes, devices, orders and credits, and the delivery notices owed to the
// game's server. Used by the endpoint handlers; every operation is one transaction, so a crash never leaves
// half an account or a credit without its order, and concurrent repeats of a receipt can credit it only once
// (the credit row is keyed by the transaction), also when several server processes share one PostgreSQL
// database.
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

// What the console reads back: rows as stored, newest first.
struct AccountListing {
    Account account;
    std::string devid;
    int64_t createdAt = 0;
};

struct CreditListing {
    std::string transactionId;
    int64_t amount = 0;  // hundredths
    std::string environment;
    std::string source;
    int64_t createdAt = 0;
};

struct OrderListing {
    Order order;
    int64_t createdAt = 0;
    std::optional<CreditListing> credit;
};

// A verification code's row; the code itself is not stored (only its hash).
struct CodeListing {
    int64_t id = 0;
    std::string address;
    std::string drive;
    std::string purpose;
    int64_t createdAt = 0;
    int64_t expiresAt = 0;
    int64_t wrongAttempts = 0;
    bool live = false;  // neither used, replaced, used up nor expired
};

// One booked credit as the store keeps it.
struct Credit {
    std::string transactionId;
    std::string outTradeNo;
    int64_t uid = 0;
    int64_t amount = 0;  // hundredths
    std::string environment;
    std::string source;  // "live" or "stored" (a receipt, sent at once or resent later), or "web"
};

// A delivery notice to queue with a credit. Times of the delivery queue are in milliseconds of the server's
// clock.
struct QueuedDelivery {
    std::string id;
    std::string url;
    std::string body;
    int64_t dueAtMs = 0;
};

// A notice the sender has claimed: it is "sending" until `leaseEndMs`; after that, unless its outcome was
// recorded, any sender may claim it again (the one holding it stopped or died).
struct ClaimedDelivery {
    std::string id;
    std::string outTradeNo;
    std::string url;
    std::string body;
    std::string claim;      // what the outcome is recorded under; a later claim makes it stale
    int64_t attempt = 0;    // the number of this attempt in the current round (from 1)
    int64_t attemptId = 0;  // the attempt's row, finished when its outcome is recorded
};

// What became of one attempt, and what the notice does next.
struct DeliveryAttemptOutcome {
    int status = 0;  // the HTTP status answered, 0 when there was none
    std::string error;
    int64_t latencyMs = 0;
    std::string nextState;  // "delivered", "pending" (retried at `nextAttemptAtMs`) or "failed"
    int64_t nextAttemptAtMs = 0;
};

struct StoredDeliveryAttempt {
    int64_t startedAtMs = 0;
    std::optional<int64_t> finishedAtMs;  // none: in flight, or the sender stopped before it knew
    int status = 0;
    std::string error;
    int64_t latencyMs = 0;
};

struct StoredDelivery {
    std::string id;
    std::string outTradeNo;
    std::string transactionId;
    std::string url;
    std::string body;
    std::string state;  // "pending", "sending", "delivered" or "failed"
    int64_t attemptsThisRound = 0;
    int64_t createdAtMs = 0;
    int64_t dueAtMs = 0;
    std::optional<int64_t> deliveredAtMs;
    std::vector<StoredDeliveryAttempt> attempts;  // oldest first
};

class Store {
  public:
    static constexpr int kSchemaVersion = 4;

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
    // Books the credit; with `delivery`, queues that notice in the same transaction, so a credit is never
    // without its notice nor a notice without its credit. A repeat books and queues nothing.
    CreditResult credit(const std::string& transactionId, const std::string& outTradeNo, int64_t uid,
                        int64_t amount, const std::string& environment, const std::string& source,
                        int64_t now, const QueuedDelivery* delivery = nullptr);
    int64_t creditCount(std::optional<int64_t> uid);
    int64_t creditedMoney(std::optional<int64_t> uid);

    // Accounts whose uid is `search`, or whose name or a bound identity (e-mail, phone, kit id) contains
    // it, without case; every account for an empty search. At most `limit`, newest first.
    std::vector<AccountListing> findAccounts(const std::string& search, int limit);
    // Orders with their credit, of one account or of all; at most `limit`, newest first.
    std::vector<OrderListing> recentOrders(std::optional<int64_t> uid, int limit);
    // The newest verification codes sent, whether `now` they can still be used.
    std::vector<CodeListing> recentCodes(int64_t now, int limit);
    // Everything held, oldest first, for tests that assert on the server's state.
    std::vector<Account> accounts();
    std::vector<Order> orders();
    std::vector<Credit> credits();

    // The delivery queue. Claims up to `limit` notices that are due (waiting for their time, or "sending"
    // under a lease that ran out) and marks each "sending" until `nowMs + leaseMs`, with an attempt
    // begun.
    std::vector<ClaimedDelivery> claimDueDeliveries(int64_t nowMs, int64_t leaseMs, int limit);
    // Finishes the attempt and moves the notice on, unless a later claim took it meanwhile (then only the
    // attempt is recorded).
    void recordDeliveryAttempt(const ClaimedDelivery& claimed, int64_t finishedAtMs,
                               const DeliveryAttemptOutcome& outcome);
    // When the next notice that is waiting or in flight falls due; nothing when none is.
    std::optional<int64_t> nextDeliveryDue();
    // Newest first; of one order only when `outTradeNo` is given.
    std::vector<StoredDelivery> deliveries(const std::string& outTradeNo, int limit);
    // Sends the notice again from now with a fresh round of attempts (same delivery id, so the game
    // server grants nothing twice). False for an unknown notice, or one in flight.
    bool resendDelivery(const std::string& id, int64_t nowMs);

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
    bool migrateToDeliveries(std::string* error);
    int64_t codesSentSinceLocked(const char* sql, const std::string& key, int64_t since);
    void recordCodeFailureLocked(const std::string& address, const std::string& client, int64_t now);
    std::optional<Account> accountLocked(int64_t uid);
    std::optional<int64_t> accountOfIdentityLocked(const std::string& kind, const std::string& value);
    Account createAccountLocked(const std::string& username, const std::string& devid, int64_t now);
    std::vector<StoredDeliveryAttempt> deliveryAttemptsLocked(const std::string& id);
    std::vector<ClaimedDelivery> claimDueDeliveriesLocked(int64_t nowMs, int64_t leaseMs, int limit);
    void recordDeliveryAttemptLocked(const ClaimedDelivery& claimed, int64_t finishedAtMs,
                                     const DeliveryAttemptOutcome& outcome);

    std::unique_ptr<Database> db_;
    std::mutex mutex_;  // one connection, one statement at a time
};

std::string randomHex(size_t bytes);
std::string randomDigits(size_t count);
std::string sha256Hex(const std::string& text);
// HMAC-SHA256 of the message under the key, in lower-case hex.
std::string hmacSha256Hex(const std::string& key, const std::string& message);

}  // namespace sandbox
