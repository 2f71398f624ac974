/*
 * Keeps the server's accounts, login identities, sessions, verification codes, devices, orders,
 * credits and queued delivery notices in SQLite or PostgreSQL behind one Database driver, which
 * open() picks from the location and then migrates to the current schema. Each statement goes
 * through a Query, which borrows the driver's cached statement and resets it when it leaves scope.
 * The reading and writing methods take mutex_, and the *Locked helpers run under it inside those
 * methods. Writes of several steps run in transaction(), whose body must itself commit or roll
 * back, and which runs the body again after a conflict.
 */
#include "store.h"

#include "database.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <random>
#include <stdexcept>
#include <thread>

namespace sandbox {

// Each random byte from OpenSSL becomes two lowercase hex characters, high half first, so 24 bytes
// make a 48-character string.
std::string randomHex(size_t bytes) {
    std::string raw(bytes, '\0');
    RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(raw.size()));
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes * 2);
    for (unsigned char c : raw) {
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 15]);
    }
    return out;
}

// Draws one byte at a time and keeps it only below 250, which is 25 whole rounds of the ten
// digits; bytes 250 to 255 are drawn again. A count of 0 gives an empty string.
std::string randomDigits(size_t count) {
    std::string out;
    while (out.size() < count) {
        unsigned char byte = 0;
        RAND_bytes(&byte, 1);
        if (byte < 250) out.push_back(static_cast<char>('0' + byte % 10));  // 250 keeps the digits uniform
    }
    return out;
}

namespace {

// Same hex encoding as randomHex, for digests whose length OpenSSL reports.
std::string lowerHex(const unsigned char* bytes, unsigned int length) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        out.push_back(kHex[bytes[i] >> 4]);
        out.push_back(kHex[bytes[i] & 15]);
    }
    return out;
}

}  // namespace

// OpenSSL sets length to 32 for SHA-256, so the result is 64 hex characters. Session tokens and
// verification codes are kept in the database only in this form.
std::string sha256Hex(const std::string& text) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest.data(), &length, EVP_sha256(), nullptr);
    return lowerHex(digest.data(), length);
}

// The key and the message are taken as raw bytes; the result is 64 hex characters for SHA-256.
std::string hmacSha256Hex(const std::string& key, const std::string& message) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> mac{};
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
         reinterpret_cast<const unsigned char*>(message.data()), message.size(), mac.data(), &length);
    return lowerHex(mac.data(), length);
}

// A driver's prepared statement, reset when the query object goes away.
class Store::Query {
  public:
    // Holds only a reference into the driver's statement cache, so a Query must not outlive the
    // Database that prepared it.
    explicit Query(Statement& stmt) : stmt_(stmt) {}
    // The reset rewinds the shared statement and clears its bindings for the next query() of the
    // same SQL. That is why the methods below close one Query in an inner block before opening
    // another on the same SQL text.
    ~Query() { stmt_.reset(); }
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    // Returns itself so that bindings can be chained.
    Query& bind(int index, int64_t value) {
        stmt_.bind(index, value);
        return *this;
    }
    Query& bind(int index, const std::string& value) {
        stmt_.bind(index, value);
        return *this;
    }
    bool row() { return stmt_.row(); }
    // Runs a statement that returns no rows; true when it changed the database as asked.
    bool run() { return stmt_.run(); }
    int64_t integer(int column) { return stmt_.integer(column); }
    std::string text(int column) { return stmt_.text(column); }
    bool isNull(int column) { return stmt_.isNull(column); }
    int64_t changes() { return stmt_.changes(); }

  private:
    Statement& stmt_;
};

Store::Store(std::unique_ptr<Database> db) : db_(std::move(db)) {}

Store::~Store() = default;

// Returns null when the driver cannot open or the schema cannot be brought up to date, with error
// filled in by whichever step failed; a returned Store always has the current schema.
std::unique_ptr<Store> Store::open(const std::string& location, std::string* error) {
    std::unique_ptr<Database> db =
        isPostgresqlAddress(location) ? openPostgresql(location, error) : openSqlite(location, error);
    if (!db) return nullptr;
    std::unique_ptr<Store> store(new Store(std::move(db)));
    if (!store->migrate(error)) return nullptr;
    return store;
}

// Query cannot be copied; returning it by value relies on C++17's guaranteed copy elision.
Store::Query Store::query(const char* sql) {
    return Query(db_->prepare(sql));
}

namespace {

// Total tries, the first included, before a run of conflicts becomes a DatabaseError.
constexpr int kTransactionAttempts = 50;

// A short random pause before a transaction runs again, so that two processes that conflicted do not meet
// again in step.
void pauseBeforeRetry(int attempt) {
    // One generator per thread, seeded once, so threads do not share its state.
    thread_local std::minstd_rand random{std::random_device{}()};
    // The bound grows by 500 microseconds per attempt up to attempt 10: attempt 1 waits under 500
    // µs, attempt 3 under 1500 µs, attempt 10 and later under 5000 µs. The bound is never zero,
    // since attempts start at 1.
    const int limit = std::min(attempt, 10) * 500;
    std::this_thread::sleep_for(std::chrono::microseconds(random() % static_cast<unsigned>(limit)));
}

}  // namespace

// Begins, runs the body and returns what it returns; the body must commit or roll back itself, and
// this loop rolls back only when an exception escapes. On a TransactionConflict the whole body
// runs again from a fresh begin, so bodies reset their outputs and redraw their random values at
// their start.
template <typename Body>
auto Store::transaction(Body body) {
    for (int attempt = 1;; ++attempt) {
        db_->begin();
        try {
            return body();
        } catch (const TransactionConflict& conflict) {
            db_->rollback();
            if (attempt >= kTransactionAttempts)
                throw DatabaseError(std::string("gave up after repeated conflicts: ") + conflict.what());
            pauseBeforeRetry(attempt);
        } catch (...) {
            db_->rollback();
            // Any other error keeps its type for the caller once the transaction is undone.
            throw;
        }
    }
}

void Store::commit() {
    db_->commit();
}

void Store::rollback() {
    db_->rollback();
}

// A script that fails partway can leave its own BEGIN open; the rollback ends it and, on
// PostgreSQL, releases the advisory lock taken inside that transaction.
bool Store::runScript(const char* sql, const char* what, std::string* error) {
    std::string why;
    if (db_->script(sql, &why)) return true;
    if (error) *error = std::string(what) + ": " + why;
    db_->rollback();
    return false;
}

bool Store::migrate(std::string* error) {
    return db_->dialect() == Dialect::Postgresql ? migratePostgresql(error) : migrateSqlite(error);
}

bool Store::migrateSqlite(std::string* error) {
    db_->script("PRAGMA journal_mode=WAL", nullptr);
    db_->script("PRAGMA synchronous=NORMAL", nullptr);
    db_->script("PRAGMA foreign_keys=ON", nullptr);
    int version = schemaVersion();
    if (version > kSchemaVersion) {
        if (error)
            *error = "the database was written by a newer sandbox (schema " + std::to_string(version) + ")";
        return false;
    }
    // A new file reads user_version 0 and gets schema 1, which the following steps raise to 4.
    if (version == 0 && !createFirstSchema(error)) return false;
    if (schemaVersion() < 2 && !migrateToHashedCodes(error)) return false;
    if (schemaVersion() < 3 && !migrateToCodeRequesters(error)) return false;
    // True at once when the file is already at schema 4 or later.
    return schemaVersion() >= 4 || migrateToDeliveries(error);
}

// PostgreSQL keeps its schema version in a table. A new database gets SQLite's schema 3 in one step (there
// are no older PostgreSQL databases to carry forward), then each later version's step, all in one
// transaction. Starts of several server processes at once take turns on an advisory lock, so that one creates
// the schema and the others find it made.
bool Store::migratePostgresql(std::string* error) {
    // The tables of SQLite's schema 3, with 64-bit integers and strings kept as bytes. Sessions, orders and
    // credits get a row number under SQLite's name for it, so that one statement orders them in both
    // databases.
    const char* schema = R"sql(
        CREATE TABLE accounts (
            uid BIGINT GENERATED BY DEFAULT AS IDENTITY (START WITH 100001) PRIMARY KEY,
            username BYTEA NOT NULL,
            devid BYTEA NOT NULL DEFAULT '',
            created_at BIGINT NOT NULL);
        CREATE TABLE identities (
            kind BYTEA NOT NULL,
            value BYTEA NOT NULL,
            uid BIGINT NOT NULL REFERENCES accounts(uid),
            created_at BIGINT NOT NULL,
            PRIMARY KEY (kind, value),
            UNIQUE (uid, kind));
        CREATE TABLE sessions (
            token_hash BYTEA PRIMARY KEY,
            uid BIGINT NOT NULL REFERENCES accounts(uid),
            created_at BIGINT NOT NULL,
            revoked BIGINT NOT NULL DEFAULT 0,
            rowid BIGINT GENERATED ALWAYS AS IDENTITY);
        CREATE INDEX sessions_by_uid ON sessions(uid);
        CREATE TABLE verify_codes (
            id BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
            address BYTEA NOT NULL,
            drive BYTEA NOT NULL,
            purpose BYTEA NOT NULL,
            created_at BIGINT NOT NULL,
            expires_at BIGINT NOT NULL,
            code_hash BYTEA,
            salt BYTEA NOT NULL DEFAULT '',
            attempts BIGINT NOT NULL DEFAULT 0,
            client BYTEA NOT NULL DEFAULT '',
            uid BIGINT);
        CREATE INDEX verify_codes_by_address ON verify_codes(address, id);
        CREATE INDEX verify_codes_by_client ON verify_codes(client, created_at);
        CREATE INDEX verify_codes_by_uid ON verify_codes(uid, created_at);
        CREATE TABLE code_failures (
            id BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
            address BYTEA NOT NULL,
            client BYTEA NOT NULL,
            at BIGINT NOT NULL);
        CREATE INDEX code_failures_by_address ON code_failures(address, at);
        CREATE INDEX code_failures_by_client ON code_failures(client, at);
        CREATE TABLE devices (
            devid BYTEA PRIMARY KEY,
            actived BYTEA NOT NULL,
            activations BIGINT NOT NULL,
            first_seen BIGINT NOT NULL,
            last_seen BIGINT NOT NULL);
        CREATE TABLE orders (
            out_trade_no BYTEA PRIMARY KEY,
            uuid BYTEA NOT NULL UNIQUE,
            uid BIGINT NOT NULL REFERENCES accounts(uid),
            productid BYTEA NOT NULL,
            money BYTEA NOT NULL,
            fields BYTEA NOT NULL,
            status BYTEA NOT NULL DEFAULT 'created',
            created_at BIGINT NOT NULL,
            rowid BIGINT GENERATED ALWAYS AS IDENTITY);
        CREATE TABLE credits (
            transaction_id BYTEA PRIMARY KEY,
            out_trade_no BYTEA NOT NULL UNIQUE REFERENCES orders(out_trade_no),
            uid BIGINT NOT NULL,
            amount BIGINT NOT NULL,
            environment BYTEA NOT NULL,
            source BYTEA NOT NULL,
            created_at BIGINT NOT NULL,
            rowid BIGINT GENERATED ALWAYS AS IDENTITY);
        CREATE INDEX credits_by_uid ON credits(uid);
        INSERT INTO schema_version (version) VALUES (3);)sql";
    // Schema 4, as SQLite's: the delivery notices and their attempts.
    const char* deliveries = R"sql(
        CREATE TABLE deliveries (
            id BYTEA PRIMARY KEY,
            transaction_id BYTEA NOT NULL UNIQUE REFERENCES credits(transaction_id),
            out_trade_no BYTEA NOT NULL,
            url BYTEA NOT NULL,
            body BYTEA NOT NULL,
            state BYTEA NOT NULL,
            attempts BIGINT NOT NULL DEFAULT 0,
            due_at BIGINT NOT NULL,
            claim BYTEA NOT NULL DEFAULT '',
            created_at BIGINT NOT NULL,
            delivered_at BIGINT);
        CREATE INDEX deliveries_by_due ON deliveries(state, due_at);
        CREATE INDEX deliveries_by_order ON deliveries(out_trade_no);
        CREATE TABLE delivery_attempts (
            id BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
            delivery_id BYTEA NOT NULL REFERENCES deliveries(id),
            started_at BIGINT NOT NULL,
            finished_at BIGINT,
            status BIGINT NOT NULL DEFAULT 0,
            error BYTEA NOT NULL DEFAULT '',
            latency_ms BIGINT NOT NULL DEFAULT 0);
        CREATE INDEX delivery_attempts_by_delivery ON delivery_attempts(delivery_id, id);
        UPDATE schema_version SET version = 4;)sql";
    // The lock's key: any fixed number, the same in every server process.
    const char* lockAndCreateVersionTable = R"sql(
        BEGIN;
        SELECT pg_advisory_xact_lock(7305128349);
        CREATE TABLE IF NOT EXISTS schema_version (version BIGINT NOT NULL);)sql";
    // The lock is taken in the same transaction that later creates the schema, so it is held until
    // COMMIT; a second process waits here and then reads the version the first one stored.
    if (!runScript(lockAndCreateVersionTable, "cannot prepare the schema", error)) return false;
    // A database whose version table has no row yet reads as 0.
    const int version = schemaVersion();
    if (version > kSchemaVersion) {
        // The explicit rollback ends the open transaction and frees the lock for the other
        // processes.
        rollback();
        if (error)
            *error = "the database was written by a newer sandbox (schema " + std::to_string(version) + ")";
        return false;
    }
    // The local version is the one read before this step, so a new database runs both scripts:
    // schema 3 here, then schema 4 below.
    if (version == 0 && !runScript(schema, "cannot create the schema", error)) return false;
    if (version < 4 && !runScript(deliveries, "cannot update the schema", error)) return false;
    // An advisory lock taken with pg_advisory_xact_lock is released when its transaction ends,
    // here with the COMMIT.
    return runScript("COMMIT", "cannot update the schema", error);
}

// The whole schema is one transaction, so a failure leaves no half-made tables. The
// sqlite_sequence row makes AUTOINCREMENT hand out 100001 as the first uid, the same start as
// PostgreSQL's identity column. Schema 1 still keeps codes in the plain "code" column that schema
// 2 empties.
bool Store::createFirstSchema(std::string* error) {
    const char* schema = R"sql(
        BEGIN IMMEDIATE;
        CREATE TABLE accounts (
            uid INTEGER PRIMARY KEY AUTOINCREMENT,
            username TEXT NOT NULL,
            devid TEXT NOT NULL DEFAULT '',
            created_at INTEGER NOT NULL);
        INSERT INTO sqlite_sequence (name, seq) VALUES ('accounts', 100000);
        CREATE TABLE identities (
            kind TEXT NOT NULL,
            value TEXT NOT NULL,
            uid INTEGER NOT NULL REFERENCES accounts(uid),
            created_at INTEGER NOT NULL,
            PRIMARY KEY (kind, value),
            UNIQUE (uid, kind));
        CREATE TABLE sessions (
            token_hash TEXT PRIMARY KEY,
            uid INTEGER NOT NULL REFERENCES accounts(uid),
            created_at INTEGER NOT NULL,
            revoked INTEGER NOT NULL DEFAULT 0);
        CREATE INDEX sessions_by_uid ON sessions(uid);
        CREATE TABLE verify_codes (
            id INTEGER PRIMARY KEY AUTOINCREMENT,
            address TEXT NOT NULL,
            drive TEXT NOT NULL,
            purpose TEXT NOT NULL,
            code TEXT,
            created_at INTEGER NOT NULL,
            expires_at INTEGER NOT NULL);
        CREATE INDEX verify_codes_by_address ON verify_codes(address, id);
        CREATE TABLE devices (
            devid TEXT PRIMARY KEY,
            actived TEXT NOT NULL,
            activations INTEGER NOT NULL,
            first_seen INTEGER NOT NULL,
            last_seen INTEGER NOT NULL);
        CREATE TABLE orders (
            out_trade_no TEXT PRIMARY KEY,
            uuid TEXT NOT NULL UNIQUE,
            uid INTEGER NOT NULL REFERENCES accounts(uid),
            productid TEXT NOT NULL,
            money TEXT NOT NULL,
            fields TEXT NOT NULL,
            status TEXT NOT NULL DEFAULT 'created',
            created_at INTEGER NOT NULL);
        CREATE TABLE credits (
            transaction_id TEXT PRIMARY KEY,
            out_trade_no TEXT NOT NULL UNIQUE REFERENCES orders(out_trade_no),
            uid INTEGER NOT NULL,
            amount INTEGER NOT NULL,
            environment TEXT NOT NULL,
            source TEXT NOT NULL,
            created_at INTEGER NOT NULL);
        PRAGMA user_version = 1;
        COMMIT;)sql";
    return runScript(schema, "cannot create the schema", error);
}

// Schema 2: verification codes are kept as salted hashes with a count of wrong attempts, and wrong attempts
// are logged per address and client. Codes stored in the clear by schema 1 are erased (a developer asks for a
// new one), with secure_delete and a checkpoint so that they do not stay readable in the file or its journal.
bool Store::migrateToHashedCodes(std::string* error) {
    // The plain "code" column stays but is emptied; no later statement writes it. The checkpoint
    // runs after the COMMIT, so the committed pages reach the main file and TRUNCATE cuts the
    // write-ahead log to zero bytes; secure_delete goes back off only after that.
    const char* steps = R"sql(
        PRAGMA secure_delete=ON;
        BEGIN IMMEDIATE;
        ALTER TABLE verify_codes ADD COLUMN code_hash TEXT;
        ALTER TABLE verify_codes ADD COLUMN salt TEXT NOT NULL DEFAULT '';
        ALTER TABLE verify_codes ADD COLUMN attempts INTEGER NOT NULL DEFAULT 0;
        UPDATE verify_codes SET code = NULL;
        CREATE TABLE code_failures (
            id INTEGER PRIMARY KEY,
            address TEXT NOT NULL,
            client TEXT NOT NULL,
            at INTEGER NOT NULL);
        CREATE INDEX code_failures_by_address ON code_failures(address, at);
        CREATE INDEX code_failures_by_client ON code_failures(client, at);
        PRAGMA user_version = 2;
        COMMIT;
        PRAGMA wal_checkpoint(TRUNCATE);
        PRAGMA secure_delete=OFF;)sql";
    return runScript(steps, "cannot update the schema", error);
}

// Schema 3: each code remembers who asked for it (client address, and the account of the session when one
// came), so that sending is limited per client and per account as well as per address; codes sent before
// count for their address only. Google identities (e-mail addresses) are now kept in lower case, as they are
// compared; of two that differ only in case, the one already in lower case keeps the address.
bool Store::migrateToCodeRequesters(std::string* error) {
    // UPDATE OR IGNORE skips any row whose lowered value would collide with the (kind, value)
    // primary key, so that row keeps its case while the one already in lower case keeps the
    // address. Existing codes get client '' and no uid, so they count only in the per-address
    // limit.
    const char* steps = R"sql(
        BEGIN IMMEDIATE;
        ALTER TABLE verify_codes ADD COLUMN client TEXT NOT NULL DEFAULT '';
        ALTER TABLE verify_codes ADD COLUMN uid INTEGER;
        CREATE INDEX verify_codes_by_client ON verify_codes(client, created_at);
        CREATE INDEX verify_codes_by_uid ON verify_codes(uid, created_at);
        UPDATE OR IGNORE identities SET value = lower(value) WHERE kind = 'google';
        PRAGMA user_version = 3;
        COMMIT;)sql";
    return runScript(steps, "cannot update the schema", error);
}

// Schema 4: the delivery notices owed to the game's server, one per credit, and every attempt to send one.
// "due_at" is when a waiting notice is tried next, or when the lease of one being sent runs out.
bool Store::migrateToDeliveries(std::string* error) {
    // State, claim and due_at together form the sending lease used by claimDueDeliveriesLocked and
    // recordDeliveryAttemptLocked; "claim" is '' while no sender holds a notice.
    const char* steps = R"sql(
        BEGIN IMMEDIATE;
        CREATE TABLE deliveries (
            id TEXT PRIMARY KEY,
            transaction_id TEXT NOT NULL UNIQUE REFERENCES credits(transaction_id),
            out_trade_no TEXT NOT NULL,
            url TEXT NOT NULL,
            body TEXT NOT NULL,
            state TEXT NOT NULL,
            attempts INTEGER NOT NULL DEFAULT 0,
            due_at INTEGER NOT NULL,
            claim TEXT NOT NULL DEFAULT '',
            created_at INTEGER NOT NULL,
            delivered_at INTEGER);
        CREATE INDEX deliveries_by_due ON deliveries(state, due_at);
        CREATE INDEX deliveries_by_order ON deliveries(out_trade_no);
        CREATE TABLE delivery_attempts (
            id INTEGER PRIMARY KEY,
            delivery_id TEXT NOT NULL REFERENCES deliveries(id),
            started_at INTEGER NOT NULL,
            finished_at INTEGER,
            status INTEGER NOT NULL DEFAULT 0,
            error TEXT NOT NULL DEFAULT '',
            latency_ms INTEGER NOT NULL DEFAULT 0);
        CREATE INDEX delivery_attempts_by_delivery ON delivery_attempts(delivery_id, id);
        PRAGMA user_version = 4;
        COMMIT;)sql";
    return runScript(steps, "cannot update the schema", error);
}

// SQLite reports user_version 0 for a file that never set it; PostgreSQL takes the largest row of
// its version table.
int Store::schemaVersion() {
    std::lock_guard lock(mutex_);
    Query q = query(db_->dialect() == Dialect::Postgresql ? "SELECT MAX(version) FROM schema_version"
                                                          : "PRAGMA user_version");
    return q.row() ? static_cast<int>(q.integer(0)) : 0;
}

// Two queries in turn: the account row is read in an inner block so its statement is reset before
// the identities are read. At most one identity per kind, since identities is unique on (uid,
// kind).
std::optional<Account> Store::accountLocked(int64_t uid) {
    Account account;
    {
        Query q = query("SELECT uid, username FROM accounts WHERE uid = ?");
        q.bind(1, uid);
        if (!q.row()) return std::nullopt;
        account.uid = q.integer(0);
        account.username = q.text(1);
    }
    Query q = query("SELECT kind, value FROM identities WHERE uid = ?");
    q.bind(1, uid);
    while (q.row()) account.identities[q.text(0)] = q.text(1);
    return account;
}

std::optional<Account> Store::account(int64_t uid) {
    std::lock_guard lock(mutex_);
    return accountLocked(uid);
}

// An exact comparison on the (kind, value) primary key, so at most one row matches.
std::optional<int64_t> Store::accountOfIdentityLocked(const std::string& kind, const std::string& value) {
    Query q = query("SELECT uid FROM identities WHERE kind = ? AND value = ?");
    q.bind(1, kind).bind(2, value);
    if (!q.row()) return std::nullopt;
    return q.integer(0);
}

std::optional<int64_t> Store::accountOfIdentity(const std::string& kind, const std::string& value) {
    std::lock_guard lock(mutex_);
    return accountOfIdentityLocked(kind, value);
}

// The row is inserted first to learn its uid; an empty username then becomes "guest" plus that
// uid, for example "guest100001". Callers run this inside a transaction they commit.
Account Store::createAccountLocked(const std::string& username, const std::string& devid, int64_t now) {
    Account account;
    {
        Query q = query("INSERT INTO accounts (username, devid, created_at) VALUES (?, ?, ?) RETURNING uid");
        q.bind(1, username).bind(2, devid).bind(3, now);
        if (!q.row()) throw DatabaseError("cannot create an account");
        account.uid = q.integer(0);
    }
    account.username = username;
    if (username.empty()) {
        account.username = "guest" + std::to_string(account.uid);
        Query q = query("UPDATE accounts SET username = ? WHERE uid = ?");
        q.bind(1, account.username).bind(2, account.uid).run();
    }
    return account;
}

Account Store::createGuest(const std::string& devid, int64_t now) {
    std::lock_guard lock(mutex_);
    return transaction([&] {
        Account account = createAccountLocked({}, devid, now);
        commit();
        return account;
    });
}

// created is cleared at the start of each run of the body because the body can run again after a
// conflict, and it is set to true only after the commit. A new account takes the identity value as
// its username.
Account Store::loginWithIdentity(const std::string& kind, const std::string& value, const std::string& devid,
                                 int64_t now, bool* created) {
    std::lock_guard lock(mutex_);
    return transaction([&] {
        *created = false;
        if (auto uid = accountOfIdentityLocked(kind, value)) {
            if (auto account = accountLocked(*uid)) {
                commit();
                return *account;
            }
        }
        Account account = createAccountLocked(value, devid, now);
        Query q = query("INSERT INTO identities (kind, value, uid, created_at) VALUES (?, ?, ?, ?)");
        q.bind(1, kind).bind(2, value).bind(3, account.uid).bind(4, now).run();
        account.identities[kind] = value;
        commit();
        *created = true;
        return account;
    });
}

// Only a new binding is committed; every other outcome wrote nothing and is rolled back. Checks
// run in order: whose the identity already is, then whether this account already holds that kind.
// An insert the unique constraints reject is reported as BoundToOther.
BindOutcome Store::bindIdentity(int64_t uid, const std::string& kind, const std::string& value, int64_t now) {
    std::lock_guard lock(mutex_);
    auto finish = [&](BindOutcome outcome) {
        outcome == BindOutcome::Bound ? commit() : rollback();
        return outcome;
    };
    return transaction([&] {
        if (auto owner = accountOfIdentityLocked(kind, value)) {
            return finish(*owner == uid ? BindOutcome::AlreadyBoundHere : BindOutcome::BoundToOther);
        }
        {
            Query q = query("SELECT 1 FROM identities WHERE uid = ? AND kind = ?");
            q.bind(1, uid).bind(2, kind);
            if (q.row()) return finish(BindOutcome::KindTaken);
        }
        Query q = query("INSERT INTO identities (kind, value, uid, created_at) VALUES (?, ?, ?, ?)");
        q.bind(1, kind).bind(2, value).bind(3, uid).bind(4, now);
        return finish(q.run() ? BindOutcome::Bound : BindOutcome::BoundToOther);
    });
}

// 24 random bytes give a 48-character token, drawn before the lock is taken; only its SHA-256 is
// stored, and the plain token goes back to the caller once.
std::string Store::issueSession(int64_t uid, int64_t now) {
    std::string token = randomHex(24);
    std::lock_guard lock(mutex_);
    Query q = query("INSERT INTO sessions (token_hash, uid, created_at) VALUES (?, ?, ?)");
    q.bind(1, sha256Hex(token)).bind(2, uid).bind(3, now).run();
    return token;
}

std::optional<int64_t> Store::sessionAccount(const std::string& token) {
    // An empty token is refused without touching the database.
    if (token.empty()) return std::nullopt;
    const std::string hash = sha256Hex(token);
    std::lock_guard lock(mutex_);
    Query q = query("SELECT uid FROM sessions WHERE token_hash = ? AND revoked = 0");
    q.bind(1, hash);
    if (!q.row()) return std::nullopt;
    return q.integer(0);
}

// Sessions are marked, not deleted, so their rows stay for the records.
void Store::revokeSessions(int64_t uid) {
    std::lock_guard lock(mutex_);
    Query q = query("UPDATE sessions SET revoked = 1 WHERE uid = ?");
    q.bind(1, uid).run();
}

// The newest live sessions first, with rowid breaking ties of the same second; newest is the row
// limit. Only hashes come back, never the tokens.
std::vector<std::string> Store::liveSessionHashes(int64_t uid, int newest) {
    std::lock_guard lock(mutex_);
    Query q = query(
        "SELECT token_hash FROM sessions WHERE uid = ? AND revoked = 0 ORDER BY created_at DESC, rowid DESC "
        "LIMIT ?");
    q.bind(1, uid).bind(2, static_cast<int64_t>(newest));
    std::vector<std::string> hashes;
    while (q.row()) hashes.push_back(q.text(0));
    return hashes;
}

namespace {

// The salt and the address both enter the hash, so the same code for two addresses gives two
// different hashes, e.g. hashing "<salt>:<address>:123456".
std::string codeHash(const std::string& salt, const std::string& address, const std::string& code) {
    return sha256Hex(salt + ":" + address + ":" + code);
}

// Only the length can end the comparison early; the loop visits every byte and ORs their
// differences, so a mismatch near the start takes as long as one near the end.
bool sameText(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;  // compare in constant time
    for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

}  // namespace

// The SQL must take the key as its first parameter and the start of the window as its second, and
// give the count in column 0.
int64_t Store::codesSentSinceLocked(const char* sql, const std::string& key, int64_t since) {
    Query q = query(sql);
    q.bind(1, key).bind(2, since);
    return q.row() ? q.integer(0) : 0;
}

// Limits are checked in order (client, account, address), and a refusal rolls back so nothing is
// written. The window is the last 3600 s with created_at strictly later: for now = 10000, codes
// after 6400 count.
IssuedCode Store::issueCode(const std::string& address, const std::string& drive, const std::string& purpose,
                            const std::string& code, const CodeRequester& requester, int64_t now,
                            const CodeSendLimits& limits) {
    std::lock_guard lock(mutex_);
    return transaction([&] {
        auto refuse = [&](CodeIssue outcome) {
            rollback();
            return IssuedCode{outcome};
        };
        const int64_t hourAgo = now - 3600;
        // Whoever asks is limited first: one client (or one account) must not send codes to any number of
        // addresses, each of which is still under its own limit.
        if (codesSentSinceLocked("SELECT COUNT(*) FROM verify_codes WHERE client = ? AND created_at > ?",
                                 requester.client, hourAgo) >= limits.perClientPerHour) {
            return refuse(CodeIssue::TooManyFromClient);
        }
        // The per-account limit applies only when the request came with a session.
        if (requester.uid) {
            Query q = query("SELECT COUNT(*) FROM verify_codes WHERE uid = ? AND created_at > ?");
            q.bind(1, *requester.uid).bind(2, hourAgo);
            if (q.row() && q.integer(0) >= limits.perAccountPerHour)
                return refuse(CodeIssue::TooManyForAccount);
        }
        {
            Query q = query(
                "SELECT MAX(created_at), COUNT(*) FROM verify_codes WHERE address = ? AND created_at > ?");
            q.bind(1, address).bind(2, hourAgo);
            // With no code for the address in the window, MAX is NULL and both address checks are
            // skipped. Example: last code at 970, now 1000, minInterval 60 gives 30 < 60, so
            // TooSoon.
            if (q.row() && !q.isNull(0)) {
                if (now - q.integer(0) < limits.minInterval) return refuse(CodeIssue::TooSoon);
                if (q.integer(1) >= limits.perAddressPerHour) return refuse(CodeIssue::TooMany);
            }
        }
        {
            // A new code replaces the ones sent before: only the newest can be used.
            Query q =
                query("UPDATE verify_codes SET code_hash = NULL WHERE address = ? AND code_hash IS NOT NULL");
            q.bind(1, address).run();
        }
        // A fresh 16-byte salt, 32 hex characters, for each code, drawn again if the body runs
        // again.
        const std::string salt = randomHex(16);
        int64_t id = 0;
        {
            Query q = query(
                "INSERT INTO verify_codes (address, drive, purpose, code_hash, salt, created_at, expires_at, "
                "client, uid) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING id");
            q.bind(1, address)
                .bind(2, drive)
                .bind(3, purpose)
                .bind(4, codeHash(salt, address, code))
                .bind(5, salt);
            q.bind(6, now).bind(7, now + limits.ttl).bind(8, requester.client);
            // Without a session, parameter 9 stays unbound and uid is stored as NULL, since the
            // statement's bindings were cleared at its last reset.
            if (requester.uid) q.bind(9, *requester.uid);
            if (!q.row()) throw DatabaseError("cannot store a code");
            id = q.integer(0);
        }
        commit();
        return IssuedCode{CodeIssue::Issued, id};
    });
}

void Store::recordCodeFailureLocked(const std::string& address, const std::string& client, int64_t now) {
    {
        // Failures older than the window count for nothing; dropping them keeps the table small.
        Query q = query("DELETE FROM code_failures WHERE at <= ?");
        // The cut at now - 3600 with "<=" matches the "at > ?" windows that count failures, so
        // only rows those counts ignore are removed.
        q.bind(1, now - 3600).run();
    }
    Query q = query("INSERT INTO code_failures (address, client, at) VALUES (?, ?, ?)");
    q.bind(1, address).bind(2, client).bind(3, now).run();
}

// An empty code is refused before any lookup and records no failure. A client already at its
// failure limit is refused without recording another failure. Every other refusal records a
// failure and commits, so the count survives. Only the newest live code of the address is
// compared, and it must have the same purpose and not be expired.
CodeCheck Store::checkCode(const std::string& address, const std::string& purpose, const std::string& code,
                           const std::string& client, int64_t now, bool consume,
                           const CodeAttemptLimits& limits) {
    if (code.empty()) return CodeCheck::Refused;
    std::lock_guard lock(mutex_);
    return transaction([&] {
        auto failuresSince = [&](const char* sql, const std::string& key) {
            Query q = query(sql);
            q.bind(1, key).bind(2, now - 3600);
            return q.row() ? q.integer(0) : 0;
        };
        if (failuresSince("SELECT COUNT(*) FROM code_failures WHERE client = ? AND at > ?", client) >=
            limits.perClientPerHour) {
            rollback();
            return CodeCheck::TooManyFailures;
        }
        auto refuse = [&](CodeCheck outcome) {
            recordCodeFailureLocked(address, client, now);
            commit();
            return outcome;
        };
        int64_t id = 0;
        int64_t attempts = 0;
        bool matches = false;
        {
            Query q = query(
                "SELECT id, code_hash, salt, purpose, expires_at, attempts FROM verify_codes "
                "WHERE address = ? AND code_hash IS NOT NULL ORDER BY id DESC LIMIT 1");
            q.bind(1, address);
            // Missing code, other purpose and expired code all give the same Refused.
            if (!q.row() || q.text(3) != purpose || q.integer(4) <= now) return refuse(CodeCheck::Refused);
            id = q.integer(0);
            attempts = q.integer(5);
            // The stored salt rebuilds the hash of the offered code, which is then compared with
            // the stored one.
            matches = sameText(q.text(1), codeHash(q.text(2), address, code));
        }
        if (!matches) {
            // A wrong code: counted, and the code is used up when it has taken its last wrong attempt.
            const bool usedUp = attempts + 1 >= limits.perCode;
            Query q = query(
                usedUp ? "UPDATE verify_codes SET attempts = attempts + 1, code_hash = NULL WHERE id = ?"
                       : "UPDATE verify_codes SET attempts = attempts + 1 WHERE id = ?");
            q.bind(1, id).run();
            return refuse(usedUp ? CodeCheck::UsedUp : CodeCheck::Refused);
        }
        // Without consume the code is only verified and stays usable for a later check.
        if (consume) {
            Query q =
                query("UPDATE verify_codes SET code_hash = NULL WHERE id = ? AND code_hash IS NOT NULL");
            q.bind(1, id).run();
        }
        commit();
        return CodeCheck::Accepted;
    });
}

bool Store::codeIsLive(int64_t id, int64_t now) {
    std::lock_guard lock(mutex_);
    Query q = query("SELECT 1 FROM verify_codes WHERE id = ? AND code_hash IS NOT NULL AND expires_at > ?");
    q.bind(1, id).bind(2, now);
    return q.row();
}

// The first sighting inserts activations 1; each later one adds 1 and refreshes actived and
// last_seen from the proposed row ("excluded"), while first_seen keeps its first value.
void Store::recordDevice(const std::string& devid, const std::string& actived, int64_t now) {
    std::lock_guard lock(mutex_);
    Query q = query(
        "INSERT INTO devices (devid, actived, activations, first_seen, last_seen) VALUES (?, ?, 1, ?, ?) "
        "ON CONFLICT(devid) DO UPDATE SET actived = excluded.actived, activations = devices.activations + 1, "
        "last_seen = excluded.last_seen");
    q.bind(1, devid).bind(2, actived).bind(3, now).bind(4, now).run();
}

void Store::createOrder(const Order& order, int64_t now) {
    std::lock_guard lock(mutex_);
    Query q = query(
        "INSERT INTO orders (out_trade_no, uuid, uid, productid, money, fields, created_at) "
        "VALUES (?, ?, ?, ?, ?, ?, ?)");
    q.bind(1, order.outTradeNo).bind(2, order.uuid).bind(3, order.uid).bind(4, order.productId);
    // Status is not bound and takes the table's default 'created'.
    q.bind(5, order.money).bind(6, order.fieldsJson).bind(7, now).run();
}

std::optional<Order> Store::order(const std::string& outTradeNo) {
    std::lock_guard lock(mutex_);
    Query q = query(
        "SELECT out_trade_no, uuid, uid, productid, money, fields, status FROM orders WHERE out_trade_no = "
        "?");
    q.bind(1, outTradeNo);
    if (!q.row()) return std::nullopt;
    // Order's fields follow the column order of the SELECT.
    return Order{q.text(0), q.text(1), q.integer(2), q.text(3), q.text(4), q.text(5), q.text(6)};
}

std::optional<Order> Store::orderByUuid(const std::string& uuid) {
    std::lock_guard lock(mutex_);
    Query q =
        query("SELECT out_trade_no, uuid, uid, productid, money, fields, status FROM orders WHERE uuid = ?");
    q.bind(1, uuid);
    if (!q.row()) return std::nullopt;
    return Order{q.text(0), q.text(1), q.integer(2), q.text(3), q.text(4), q.text(5), q.text(6)};
}

std::optional<std::string> Store::creditedOrder(const std::string& transactionId) {
    std::lock_guard lock(mutex_);
    Query q = query("SELECT out_trade_no FROM credits WHERE transaction_id = ?");
    q.bind(1, transactionId);
    if (!q.row()) return std::nullopt;
    return q.text(0);
}

// Credits are keyed by transaction: the same transaction for the same order gives Repeated with
// the amount stored the first time, and for another order TransactionUsedElsewhere. An order
// already paid by another transaction gives OrderPaidByOther. Only Credited commits; the other
// outcomes roll back. The order's status change and the delivery notice share the credit's
// transaction.
CreditResult Store::credit(const std::string& transactionId, const std::string& outTradeNo, int64_t uid,
                           int64_t amount, const std::string& environment, const std::string& source,
                           int64_t now, const QueuedDelivery* delivery) {
    std::lock_guard lock(mutex_);
    return transaction([&] {
        auto finish = [&](CreditResult result) {
            result.outcome == CreditOutcome::Credited ? commit() : rollback();
            return result;
        };
        {
            Query q = query("SELECT out_trade_no, amount FROM credits WHERE transaction_id = ?");
            q.bind(1, transactionId);
            if (q.row()) {
                CreditOutcome outcome = q.text(0) == outTradeNo ? CreditOutcome::Repeated
                                                                : CreditOutcome::TransactionUsedElsewhere;
                return finish({outcome, q.integer(1)});
            }
        }
        {
            Query q = query("SELECT 1 FROM credits WHERE out_trade_no = ?");
            q.bind(1, outTradeNo);
            if (q.row()) return finish({CreditOutcome::OrderPaidByOther, 0});
        }
        {
            Query q = query(
                "INSERT INTO credits (transaction_id, out_trade_no, uid, amount, environment, source, "
                "created_at) "
                "VALUES (?, ?, ?, ?, ?, ?, ?)");
            q.bind(1, transactionId).bind(2, outTradeNo).bind(3, uid).bind(4, amount).bind(5, environment);
            q.bind(6, source).bind(7, now);
            // The unique constraints can still reject the row; that is reported as
            // TransactionUsedElsewhere.
            if (!q.run()) return finish({CreditOutcome::TransactionUsedElsewhere, 0});
        }
        {
            Query q = query("UPDATE orders SET status = 'paid' WHERE out_trade_no = ?");
            q.bind(1, outTradeNo).run();
        }
        if (delivery) {
            Query q = query(
                "INSERT INTO deliveries (id, transaction_id, out_trade_no, url, body, state, due_at, "
                "created_at) VALUES (?, ?, ?, ?, ?, 'pending', ?, ?)");
            q.bind(1, delivery->id).bind(2, transactionId).bind(3, outTradeNo).bind(4, delivery->url);
            // A new notice's created_at is its first due time, so notices due together are ordered
            // by when they were queued.
            q.bind(5, delivery->body).bind(6, delivery->dueAtMs).bind(7, delivery->dueAtMs);
            // The credit must not be answered without its notice: nothing of it is kept.
            if (!q.run()) throw DatabaseError("cannot queue the delivery notice");
        }
        return finish({CreditOutcome::Credited, amount});
    });
}

int64_t Store::creditCount(std::optional<int64_t> uid) {
    std::lock_guard lock(mutex_);
    // Without a uid neither parameter is bound, so the NULL test is true and every credit counts;
    // with one, the filter applies. The CAST gives the first parameter a declared type in both
    // dialects.
    Query q = query("SELECT COUNT(*) FROM credits WHERE CAST(? AS BIGINT) IS NULL OR uid = ?");
    if (uid) q.bind(1, *uid).bind(2, *uid);
    return q.row() ? q.integer(0) : 0;
}

int64_t Store::creditedMoney(std::optional<int64_t> uid) {
    std::lock_guard lock(mutex_);
    Query q =
        query("SELECT COALESCE(SUM(amount), 0) FROM credits WHERE CAST(? AS BIGINT) IS NULL OR uid = ?");
    if (uid) q.bind(1, *uid).bind(2, *uid);
    return q.row() ? q.integer(0) : 0;
}

namespace {

// A search text as a LIKE pattern that matches it anywhere, its own "%", "_" and "\" taken literally.
std::string containsPattern(const std::string& search) {
    // For example "50%_off" becomes "%50\%\_off%"; an empty search gives "%%", which matches
    // everything. Each byte is lowered with std::tolower.
    std::string pattern = "%";
    for (char c : search) {
        if (c == '%' || c == '_' || c == '\\') pattern.push_back('\\');
        pattern.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    return pattern + "%";
}

// The uid a search names when it is all digits; -1, which no account has, when it names none.
int64_t uidOf(const std::string& search) {
    // At most 18 digits, so uid * 10 cannot overflow int64: 999999999999999999 is below the int64
    // limit of about 9.22e18. "100001" gives 100001; "12a" or "" give -1.
    if (search.empty() || search.size() > 18) return -1;
    int64_t uid = 0;
    for (char c : search) {
        if (c < '0' || c > '9') return -1;
        uid = uid * 10 + (c - '0');
    }
    return uid;
}

}  // namespace

// An empty search makes "? = 0" true and lists the newest accounts; otherwise an account matches
// by exact uid, or when its username or any identity value contains the search, ignoring ASCII
// case. Parameters: 1 the empty flag, 2 the uid, 3 and 4 the pattern, 5 the limit.
std::vector<AccountListing> Store::findAccounts(const std::string& search, int limit) {
    std::lock_guard lock(mutex_);
    std::vector<AccountListing> found;
    {
        // PostgreSQL keeps the strings as bytes: they are lowered in ASCII through their escaped text form
        // (every byte that is no printable ASCII stays an escape), and its LIKE escapes with "\" by default.
        Query q = query(
            db_->dialect() == Dialect::Postgresql
                ? "SELECT a.uid, a.username, a.devid, a.created_at FROM accounts a "
                  "WHERE ? = 0 OR a.uid = ? OR decode(lower(encode(a.username, 'escape')), 'escape') LIKE ? "
                  "OR EXISTS (SELECT 1 FROM identities i WHERE i.uid = a.uid "
                  "AND decode(lower(encode(i.value, 'escape')), 'escape') LIKE ?) "
                  "ORDER BY a.uid DESC LIMIT ?"
                : "SELECT a.uid, a.username, a.devid, a.created_at FROM accounts a "
                  "WHERE ? = 0 OR a.uid = ? OR lower(a.username) LIKE ? ESCAPE '\\' "
                  "OR EXISTS (SELECT 1 FROM identities i WHERE i.uid = a.uid AND lower(i.value) LIKE ? "
                  "ESCAPE "
                  "'\\') "
                  "ORDER BY a.uid DESC LIMIT ?");
        const std::string pattern = containsPattern(search);
        q.bind(1, static_cast<int64_t>(search.empty() ? 0 : 1))
            .bind(2, uidOf(search))
            .bind(3, pattern)
            .bind(4, pattern)
            .bind(5, static_cast<int64_t>(limit));
        while (q.row()) {
            AccountListing listing;
            listing.account.uid = q.integer(0);
            listing.account.username = q.text(1);
            listing.devid = q.text(2);
            listing.createdAt = q.integer(3);
            found.push_back(std::move(listing));
        }
    }
    // Identities are read after the account query has finished and been reset, one query per
    // listed account.
    for (AccountListing& listing : found) {
        Query q = query("SELECT kind, value FROM identities WHERE uid = ?");
        q.bind(1, listing.account.uid);
        while (q.row()) listing.account.identities[q.text(0)] = q.text(1);
    }
    return found;
}

// The LEFT JOIN keeps unpaid orders, which come back with no credit; credits.out_trade_no is
// unique, so an order appears once. The uid filter works as in creditCount, and the limit is
// parameter 3 in either case.
std::vector<OrderListing> Store::recentOrders(std::optional<int64_t> uid, int limit) {
    std::lock_guard lock(mutex_);
    Query q = query(
        "SELECT o.out_trade_no, o.uuid, o.uid, o.productid, o.money, o.fields, o.status, o.created_at, "
        "c.transaction_id, c.amount, c.environment, c.source, c.created_at "
        "FROM orders o LEFT JOIN credits c ON c.out_trade_no = o.out_trade_no "
        "WHERE CAST(? AS BIGINT) IS NULL OR o.uid = ? ORDER BY o.created_at DESC, o.out_trade_no DESC LIMIT "
        "?");
    if (uid) q.bind(1, *uid).bind(2, *uid);
    q.bind(3, static_cast<int64_t>(limit));
    std::vector<OrderListing> orders;
    while (q.row()) {
        OrderListing listing;
        listing.order = Order{q.text(0), q.text(1), q.integer(2), q.text(3), q.text(4), q.text(5), q.text(6)};
        listing.createdAt = q.integer(7);
        // A NULL transaction_id is how the join marks an order with no credit.
        if (!q.isNull(8)) {
            listing.credit = CreditListing{q.text(8), q.integer(9), q.text(10), q.text(11), q.integer(12)};
        }
        orders.push_back(std::move(listing));
    }
    return orders;
}

std::vector<CodeListing> Store::recentCodes(int64_t now, int limit) {
    std::lock_guard lock(mutex_);
    // The live flag is computed in SQL; neither hash nor salt leaves the database.
    Query q = query(
        "SELECT id, address, drive, purpose, created_at, expires_at, attempts, "
        "CASE WHEN code_hash IS NOT NULL AND expires_at > ? THEN 1 ELSE 0 END "
        "FROM verify_codes ORDER BY id DESC LIMIT ?");
    q.bind(1, now).bind(2, static_cast<int64_t>(limit));
    std::vector<CodeListing> codes;
    while (q.row()) {
        codes.push_back(CodeListing{q.integer(0), q.text(1), q.text(2), q.text(3), q.integer(4), q.integer(5),
                                    q.integer(6), q.integer(7) != 0});
    }
    return codes;
}

std::vector<Account> Store::accounts() {
    std::lock_guard lock(mutex_);
    std::vector<Account> list;
    {
        Query q = query("SELECT uid, username FROM accounts ORDER BY uid");
        while (q.row()) list.push_back(Account{q.integer(0), q.text(1), {}});
    }
    // All identities are read in one pass and matched to accounts by a scan of the list, so the
    // cost grows with accounts times identities; identities of uids not in the list are dropped.
    Query q = query("SELECT uid, kind, value FROM identities");
    while (q.row()) {
        const int64_t uid = q.integer(0);
        for (Account& account : list) {
            if (account.uid == uid) account.identities[q.text(1)] = q.text(2);
        }
    }
    return list;
}

std::vector<Order> Store::orders() {
    std::lock_guard lock(mutex_);
    std::vector<Order> list;
    // rowid breaks ties of the same second in insertion order; PostgreSQL's orders table defines a
    // rowid column for this.
    Query q = query(
        "SELECT out_trade_no, uuid, uid, productid, money, fields, status FROM orders ORDER BY created_at, "
        "rowid");
    while (q.row()) {
        list.push_back(Order{q.text(0), q.text(1), q.integer(2), q.text(3), q.text(4), q.text(5), q.text(6)});
    }
    return list;
}

std::vector<Credit> Store::credits() {
    std::lock_guard lock(mutex_);
    std::vector<Credit> list;
    Query q = query(
        "SELECT transaction_id, out_trade_no, uid, amount, environment, source FROM credits ORDER BY "
        "created_at, "
        "rowid");
    while (q.row()) {
        list.push_back(Credit{q.text(0), q.text(1), q.integer(2), q.integer(3), q.text(4), q.text(5)});
    }
    return list;
}

std::vector<ClaimedDelivery> Store::claimDueDeliveries(int64_t nowMs, int64_t leaseMs, int limit) {
    std::lock_guard lock(mutex_);
    return transaction([&] { return claimDueDeliveriesLocked(nowMs, leaseMs, limit); });
}

// Rows are read first and claimed afterwards, so no update runs while the SELECT is still
// stepping. A row is due when pending and its time has come, or when sending and its lease has run
// out. Each claim sets due_at to the lease deadline: nowMs 1000 and leaseMs 30000 give 31000,
// after which another sender may take it again.
std::vector<ClaimedDelivery> Store::claimDueDeliveriesLocked(int64_t nowMs, int64_t leaseMs, int limit) {
    struct Due {
        ClaimedDelivery delivery;
        int64_t dueAt = 0;
    };
    std::vector<Due> due;
    {
        Query q = query(
            "SELECT id, out_trade_no, url, body, attempts, due_at FROM deliveries "
            "WHERE state IN ('pending', 'sending') AND due_at <= ? ORDER BY due_at, created_at LIMIT ?");
        q.bind(1, nowMs).bind(2, static_cast<int64_t>(limit));
        while (q.row()) {
            Due item;
            item.delivery.id = q.text(0);
            item.delivery.outTradeNo = q.text(1);
            item.delivery.url = q.text(2);
            item.delivery.body = q.text(3);
            // The reported attempt number matches the attempts column after the claim adds 1.
            item.delivery.attempt = q.integer(4) + 1;
            item.dueAt = q.integer(5);
            due.push_back(std::move(item));
        }
    }
    std::vector<ClaimedDelivery> claimed;
    for (Due& item : due) {
        // A fresh 12-byte claim token, 24 hex characters, which only the holder can quote when it
        // reports.
        item.delivery.claim = randomHex(12);
        // Taken only if no other sender took it since it was read (another process on the same database).
        Query q = query(
            "UPDATE deliveries SET state = 'sending', attempts = attempts + 1, due_at = ?, claim = ? "
            "WHERE id = ? AND due_at = ? AND state IN ('pending', 'sending')");
        q.bind(1, nowMs + leaseMs).bind(2, item.delivery.claim).bind(3, item.delivery.id).bind(4, item.dueAt);
        // Matching on the due_at that was read makes the update fail once another sender changed
        // the row; changes() then reports 0 and the notice is left to that sender.
        if (!q.run() || q.changes() != 1) continue;
        Query attempt =
            query("INSERT INTO delivery_attempts (delivery_id, started_at) VALUES (?, ?) RETURNING id");
        attempt.bind(1, item.delivery.id).bind(2, nowMs);
        if (!attempt.row()) throw DatabaseError("cannot record a delivery attempt");
        item.delivery.attemptId = attempt.integer(0);
        claimed.push_back(std::move(item.delivery));
    }
    // One commit covers every claim and its attempt row.
    commit();
    return claimed;
}

void Store::recordDeliveryAttempt(const ClaimedDelivery& claimed, int64_t finishedAtMs,
                                  const DeliveryAttemptOutcome& outcome) {
    std::lock_guard lock(mutex_);
    transaction([&] {
        recordDeliveryAttemptLocked(claimed, finishedAtMs, outcome);
        commit();
    });
}

// The attempt row is finished whatever happens, but the notice itself changes only while it still
// carries this claim; a report that arrives after another sender has re-claimed the notice leaves
// the notice as it is. Any state other than "delivered" takes the caller's next due time, and only
// 'pending' and 'sending' are picked up again.
void Store::recordDeliveryAttemptLocked(const ClaimedDelivery& claimed, int64_t finishedAtMs,
                                        const DeliveryAttemptOutcome& outcome) {
    {
        Query q = query(
            "UPDATE delivery_attempts SET finished_at = ?, status = ?, error = ?, latency_ms = ? WHERE "
            "id = "
            "?");
        q.bind(1, finishedAtMs).bind(2, static_cast<int64_t>(outcome.status)).bind(3, outcome.error);
        q.bind(4, outcome.latencyMs).bind(5, claimed.attemptId).run();
    }
    if (outcome.nextState == "delivered") {
        Query q = query(
            "UPDATE deliveries SET state = 'delivered', delivered_at = ?, claim = '' WHERE id = ? AND "
            "claim "
            "= ?");
        q.bind(1, finishedAtMs).bind(2, claimed.id).bind(3, claimed.claim).run();
    } else {
        Query q = query("UPDATE deliveries SET state = ?, due_at = ?, claim = '' WHERE id = ? AND claim = ?");
        q.bind(1, outcome.nextState).bind(2, outcome.nextAttemptAtMs).bind(3, claimed.id);
        q.bind(4, claimed.claim).run();
    }
}

std::optional<int64_t> Store::nextDeliveryDue() {
    std::lock_guard lock(mutex_);
    // Leases of notices being sent count too, so a waiting sender also wakes when a lease runs
    // out.
    Query q = query("SELECT MIN(due_at) FROM deliveries WHERE state IN ('pending', 'sending')");
    // MIN is NULL when nothing waits, which gives no time.
    if (!q.row() || q.isNull(0)) return std::nullopt;
    return q.integer(0);
}

// Oldest first; a NULL finished_at means the attempt was never reported.
std::vector<StoredDeliveryAttempt> Store::deliveryAttemptsLocked(const std::string& id) {
    Query q = query(
        "SELECT started_at, finished_at, status, error, latency_ms FROM delivery_attempts "
        "WHERE delivery_id = ? ORDER BY id");
    q.bind(1, id);
    std::vector<StoredDeliveryAttempt> attempts;
    while (q.row()) {
        StoredDeliveryAttempt attempt;
        attempt.startedAtMs = q.integer(0);
        if (!q.isNull(1)) attempt.finishedAtMs = q.integer(1);
        attempt.status = static_cast<int>(q.integer(2));
        attempt.error = q.text(3);
        attempt.latencyMs = q.integer(4);
        attempts.push_back(std::move(attempt));
    }
    return attempts;
}

std::vector<StoredDelivery> Store::deliveries(const std::string& outTradeNo, int limit) {
    std::lock_guard lock(mutex_);
    std::vector<StoredDelivery> found;
    {
        Query q = query(
            "SELECT id, out_trade_no, transaction_id, url, body, state, attempts, created_at, due_at, "
            "delivered_at FROM deliveries WHERE ? = 0 OR out_trade_no = ? "
            "ORDER BY created_at DESC, id DESC LIMIT ?");
        // An empty outTradeNo makes "? = 0" true and lists every notice; the notice's attempts
        // column counts only since the last resend, while its attempt rows keep the full history.
        q.bind(1, static_cast<int64_t>(outTradeNo.empty() ? 0 : 1)).bind(2, outTradeNo);
        q.bind(3, static_cast<int64_t>(limit));
        while (q.row()) {
            StoredDelivery delivery;
            delivery.id = q.text(0);
            delivery.outTradeNo = q.text(1);
            delivery.transactionId = q.text(2);
            delivery.url = q.text(3);
            delivery.body = q.text(4);
            delivery.state = q.text(5);
            delivery.attemptsThisRound = q.integer(6);
            delivery.createdAtMs = q.integer(7);
            delivery.dueAtMs = q.integer(8);
            if (!q.isNull(9)) delivery.deliveredAtMs = q.integer(9);
            found.push_back(std::move(delivery));
        }
    }
    for (StoredDelivery& delivery : found) delivery.attempts = deliveryAttemptsLocked(delivery.id);
    return found;
}

// Puts a pending, delivered or failed notice back to pending, due at once, with its count set to 0
// and its attempt history kept. A notice being sent is left alone so that its lease is not taken
// away; that, or an unknown id, returns false.
bool Store::resendDelivery(const std::string& id, int64_t nowMs) {
    std::lock_guard lock(mutex_);
    Query q = query(
        "UPDATE deliveries SET state = 'pending', attempts = 0, due_at = ?, claim = '' "
        "WHERE id = ? AND state IN ('pending', 'delivered', 'failed')");
    q.bind(1, nowMs).bind(2, id);
    return q.run() && q.changes() == 1;
}

}  // namespace sandbox
