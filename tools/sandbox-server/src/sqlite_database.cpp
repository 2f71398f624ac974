// The SQLite driver: one connection to a file (or memory), statements prepared once and kept.
#include "database.h"

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <unordered_map>

namespace sandbox {

namespace {

class SqliteStatement final : public Statement {
  public:
    explicit SqliteStatement(sqlite3_stmt* stmt) : stmt_(stmt) {}
    ~SqliteStatement() override { sqlite3_finalize(stmt_); }
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    void bind(int index, int64_t value) override { sqlite3_bind_int64(stmt_, index, value); }
    void bind(int index, const std::string& value) override {
        sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
    }
    bool row() override { return sqlite3_step(stmt_) == SQLITE_ROW; }
    bool run() override {
        int rc = sqlite3_step(stmt_);
        return rc == SQLITE_DONE || rc == SQLITE_ROW;
    }
    int64_t integer(int column) override { return sqlite3_column_int64(stmt_, column); }
    std::string text(int column) override {
        const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
        return data ? std::string(data, static_cast<size_t>(sqlite3_column_bytes(stmt_, column)))
                    : std::string();
    }
    bool isNull(int column) override { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
    int64_t changes() override { return sqlite3_changes64(sqlite3_db_handle(stmt_)); }
    void reset() override {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }

  private:
    sqlite3_stmt* stmt_;
};

class SqliteDatabase final : public Database {
  public:
    explicit SqliteDatabase(sqlite3* db) : db_(db) {}
    ~SqliteDatabase() override {
        statements_.clear();
        sqlite3_close(db_);
    }
    SqliteDatabase(const SqliteDatabase&) = delete;
    SqliteDatabase& operator=(const SqliteDatabase&) = delete;

    Dialect dialect() const override { return Dialect::Sqlite; }

    Statement& prepare(const char* sql) override {
        auto it = statements_.find(sql);
        if (it == statements_.end()) {
            sqlite3_stmt* stmt = nullptr;
            if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK) {
                // Every statement is a constant of the store; a failure here is a programming error.
                std::fprintf(stderr, "sandbox: bad statement: %s\n", sqlite3_errmsg(db_));
                std::abort();
            }
            it = statements_.emplace(sql, std::make_unique<SqliteStatement>(stmt)).first;
        }
        return *it->second;
    }

    // IMMEDIATE takes the write lock at the start, so that what the transaction read stays true until it
    // commits; a second process on the same file waits (the busy timeout) instead of failing.
    void begin() override { sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr); }

    void commit() override {
        if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
            std::string why = sqlite3_errmsg(db_);
            rollback();
            throw DatabaseError("commit failed: " + why);
        }
    }

    void rollback() override { sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr); }

    bool script(const char* sql, std::string* error) override {
        char* message = nullptr;
        if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
        if (error) *error = message ? message : "?";
        sqlite3_free(message);
        return false;
    }

  private:
    sqlite3* db_;
    std::unordered_map<const char*, std::unique_ptr<SqliteStatement>> statements_;
};

}  // namespace

std::unique_ptr<Database> openSqlite(const std::string& path, std::string* error) {
    sqlite3* db = nullptr;
    const std::string target = path.empty() ? ":memory:" : path;
    if (sqlite3_open_v2(target.c_str(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        if (error)
            *error = "cannot open database " + target + ": " + (db ? sqlite3_errmsg(db) : "out of memory");
        sqlite3_close(db);
        return nullptr;
    }
    sqlite3_busy_timeout(db, 5000);  // a second server on the same folder waits instead of failing
    return std::make_unique<SqliteDatabase>(db);
}

}  // namespace sandbox
