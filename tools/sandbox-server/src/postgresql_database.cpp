// The PostgreSQL driver: one connection per store, statements prepared by name on first use (again after a
// reconnect), values bound as parameters. Strings are kept as bytes (bytea) and bound in binary: a request's
// text is stored exactly as it came, whatever its encoding, as SQLite keeps it.
#include "database.h"

#include <libpq-fe.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <thread>
#include <unordered_map>
#include <vector>

namespace sandbox {

bool isPostgresqlAddress(const std::string& location) {
    return location.rfind("postgresql://", 0) == 0 || location.rfind("postgres://", 0) == 0;
}

namespace {

constexpr Oid kByteaOid = 17;
// A statement outside a transaction that meets a deadlock is run again this many times.
constexpr int kStatementAttempts = 5;

using Result = std::unique_ptr<PGresult, decltype(&PQclear)>;

// The statement's text with `?` numbered as PostgreSQL wants them ($1, $2, ...). The text is a constant of
// the store, so a `?` never stands inside a quoted literal.
std::string numberedPlaceholders(const char* sql, int* count) {
    std::string out;
    *count = 0;
    for (const char* p = sql; *p; ++p) {
        if (*p == '?') {
            out += "$" + std::to_string(++*count);
        } else {
            out += *p;
        }
    }
    return out;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c >= 'A' && c <= 'F' ? c - 'A' + 10 : 0;
}

// A bytea value as the text format gives it ("\x4142").
std::string byteaText(const char* value, int length) {
    if (length < 2 || value[0] != '\\' || value[1] != 'x')
        return std::string(value, static_cast<size_t>(length));
    std::string out;
    out.reserve(static_cast<size_t>(length - 2) / 2);
    for (int i = 2; i + 1 < length; i += 2)
        out.push_back(static_cast<char>(hexValue(value[i]) << 4 | hexValue(value[i + 1])));
    return out;
}

std::string sqlState(const PGresult* result) {
    const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    return state ? state : "";
}

bool isConflict(const std::string& state) {
    return state == "40001" || state == "40P01";  // serialization failure, deadlock
}

class PostgresqlDatabase;

class PostgresqlStatement final : public Statement {
  public:
    PostgresqlStatement(PostgresqlDatabase& db, std::string name, const char* sql);

    void bind(int index, int64_t value) override { slot(index) = Param{std::to_string(value), false}; }
    void bind(int index, const std::string& value) override { slot(index) = Param{value, true}; }
    bool row() override {
        if (!executed_) execute();
        if (!result_ || next_ >= PQntuples(result_.get())) return false;
        current_ = next_++;
        return true;
    }
    bool run() override { return execute(); }
    int64_t integer(int column) override {
        const char* value = PQgetvalue(result_.get(), current_, column);
        return value ? std::strtoll(value, nullptr, 10) : 0;
    }
    std::string text(int column) override {
        const char* value = PQgetvalue(result_.get(), current_, column);
        const int length = PQgetlength(result_.get(), current_, column);
        if (PQftype(result_.get(), column) == kByteaOid) return byteaText(value, length);
        return std::string(value, static_cast<size_t>(length));
    }
    bool isNull(int column) override { return PQgetisnull(result_.get(), current_, column) == 1; }
    int64_t changes() override {
        const char* count = result_ ? PQcmdTuples(result_.get()) : "";
        return *count ? std::strtoll(count, nullptr, 10) : 0;
    }
    void reset() override {
        result_.reset();
        executed_ = false;
        next_ = current_ = 0;
        for (auto& param : params_) param.reset();
    }

  private:
    struct Param {
        std::string value;
        bool binary;
    };
    std::optional<Param>& slot(int index) {
        if (index < 1 || static_cast<size_t>(index) > params_.size()) {
            std::fprintf(stderr, "sandbox: placeholder %d out of range in: %s\n", index, sql_.c_str());
            std::abort();
        }
        return params_[static_cast<size_t>(index - 1)];
    }
    bool execute();

    PostgresqlDatabase& db_;
    std::string name_;
    std::string sql_;
    std::vector<std::optional<Param>> params_;
    uint64_t preparedOn_ = 0;  // the connection it was prepared on (0: none yet)
    Result result_{nullptr, &PQclear};
    bool executed_ = false;
    int next_ = 0;
    int current_ = 0;
    friend class PostgresqlDatabase;
};

class PostgresqlDatabase final : public Database {
  public:
    explicit PostgresqlDatabase(PGconn* conn) : conn_(conn) {}
    ~PostgresqlDatabase() override {
        statements_.clear();
        PQfinish(conn_);
    }
    PostgresqlDatabase(const PostgresqlDatabase&) = delete;
    PostgresqlDatabase& operator=(const PostgresqlDatabase&) = delete;

    Dialect dialect() const override { return Dialect::Postgresql; }

    Statement& prepare(const char* sql) override {
        auto it = statements_.find(sql);
        if (it == statements_.end()) {
            auto statement = std::make_unique<PostgresqlStatement>(
                *this, "s" + std::to_string(statements_.size() + 1), sql);
            it = statements_.emplace(sql, std::move(statement)).first;
        }
        return *it->second;
    }

    void begin() override {
        reconnectIfLost();
        command("BEGIN ISOLATION LEVEL SERIALIZABLE");
        inTransaction_ = true;
    }

    void commit() override {
        inTransaction_ = false;
        Result result(PQexec(conn_, "COMMIT"), &PQclear);
        const std::string state = sqlState(result.get());
        if (isConflict(state)) throw TransactionConflict("commit: " + errorText());
        // A transaction that failed earlier answers COMMIT with a rollback.
        if (PQresultStatus(result.get()) != PGRES_COMMAND_OK ||
            std::strcmp(PQcmdStatus(result.get()), "COMMIT") != 0)
            throw DatabaseError("commit failed: " + errorText());
    }

    void rollback() override {
        inTransaction_ = false;
        if (PQstatus(conn_) == CONNECTION_OK) Result(PQexec(conn_, "ROLLBACK"), &PQclear);
    }

    bool script(const char* sql, std::string* error) override {
        Result result(PQexec(conn_, sql), &PQclear);
        if (PQresultStatus(result.get()) == PGRES_COMMAND_OK ||
            PQresultStatus(result.get()) == PGRES_TUPLES_OK)
            return true;
        if (error) *error = errorText();
        return false;
    }

  private:
    friend class PostgresqlStatement;

    std::string errorText() const {
        std::string text = PQerrorMessage(conn_);
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
        return text;
    }

    void command(const char* sql) {
        Result result(PQexec(conn_, sql), &PQclear);
        if (PQresultStatus(result.get()) != PGRES_COMMAND_OK)
            throw DatabaseError(std::string(sql) + ": " + errorText());
    }

    // A connection lost between transactions (the database restarted) is opened again; within one the
    // transaction is lost with it and the request fails.
    void reconnectIfLost() {
        if (PQstatus(conn_) == CONNECTION_OK) return;
        PQreset(conn_);
        ++connection_;
        if (PQstatus(conn_) != CONNECTION_OK)
            throw DatabaseError("cannot reach the database: " + errorText());
    }

    // Runs a statement; a conflict outside a transaction runs it again (it was its own transaction), inside
    // one it is left to the store, which runs the whole transaction again.
    Result execute(PostgresqlStatement& statement, bool* refused) {
        *refused = false;
        if (!inTransaction_) reconnectIfLost();
        for (int attempt = 1;; ++attempt) {
            if (statement.preparedOn_ != connection_) {
                Result prepared(PQprepare(conn_, statement.name_.c_str(), statement.sql_.c_str(),
                                          static_cast<int>(statement.params_.size()), nullptr),
                                &PQclear);
                if (PQresultStatus(prepared.get()) != PGRES_COMMAND_OK) {
                    if (PQstatus(conn_) != CONNECTION_OK)
                        throw DatabaseError("cannot reach the database: " + errorText());
                    // Every statement is a constant of the store; a failure here is a programming error.
                    std::fprintf(stderr, "sandbox: bad statement: %s\n%s\n", errorText().c_str(),
                                 statement.sql_.c_str());
                    std::abort();
                }
                statement.preparedOn_ = connection_;
            }
            std::vector<const char*> values;
            std::vector<int> lengths;
            std::vector<int> formats;
            for (const auto& param : statement.params_) {
                values.push_back(param ? param->value.data() : nullptr);
                lengths.push_back(param ? static_cast<int>(param->value.size()) : 0);
                formats.push_back(param && param->binary ? 1 : 0);
            }
            Result result(PQexecPrepared(conn_, statement.name_.c_str(), static_cast<int>(values.size()),
                                         values.data(), lengths.data(), formats.data(), 0),
                          &PQclear);
            const ExecStatusType status = PQresultStatus(result.get());
            if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return result;
            const std::string state = sqlState(result.get());
            if (isConflict(state)) {
                if (inTransaction_) throw TransactionConflict(errorText());
                if (attempt < kStatementAttempts) continue;
                throw DatabaseError(errorText());
            }
            if (state.rfind("23", 0) == 0) {  // integrity constraint: a unique key already taken
                // Within a transaction that checked for the key first, another process wrote it since: run
                // the transaction again, and its check sees the row.
                if (inTransaction_ && state == "23505") throw TransactionConflict(errorText());
                *refused = true;
                return Result(nullptr, &PQclear);
            }
            if (PQstatus(conn_) != CONNECTION_OK) ++connection_;
            throw DatabaseError(errorText());
        }
    }

    PGconn* conn_;
    uint64_t connection_ = 1;
    bool inTransaction_ = false;
    std::unordered_map<const char*, std::unique_ptr<PostgresqlStatement>> statements_;
};

PostgresqlStatement::PostgresqlStatement(PostgresqlDatabase& db, std::string name, const char* sql)
    : db_(db), name_(std::move(name)) {
    int count = 0;
    sql_ = numberedPlaceholders(sql, &count);
    params_.resize(static_cast<size_t>(count));
}

bool PostgresqlStatement::execute() {
    bool refused = false;
    result_ = db_.execute(*this, &refused);
    executed_ = true;
    next_ = current_ = 0;
    return !refused;
}

}  // namespace

std::unique_ptr<Database> openPostgresql(const std::string& address, std::string* error) {
    PGconn* conn = PQconnectdb(address.c_str());
    if (PQstatus(conn) != CONNECTION_OK) {
        // libpq's message names the host and the reason, never the password.
        std::string why = conn ? PQerrorMessage(conn) : "out of memory";
        while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) why.pop_back();
        if (error) *error = "cannot connect to the PostgreSQL database: " + why;
        PQfinish(conn);
        return nullptr;
    }
    Result quiet(PQexec(conn, "SET client_min_messages = warning"), &PQclear);  // no notices on stderr
    return std::make_unique<PostgresqlDatabase>(conn);
}

}  // namespace sandbox
