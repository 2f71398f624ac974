// The store's drivers: one connection to SQLite or PostgreSQL behind the few operations the store uses. The
// store writes each statement once with `?` placeholders; a driver prepares it on first use and binds values
// to it, so that no text from a request ever becomes part of a statement.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace sandbox {

enum class Dialect { Sqlite, Postgresql };

// The database gave up a transaction because of a concurrent one (a serialization failure or a deadlock): the
// whole transaction is run again from its start.
class TransactionConflict : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The database cannot do what was asked (gone, full, refusing): the request fails and the server stays up.
class DatabaseError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A prepared statement, run once between its bindings and reset().
class Statement {
  public:
    virtual ~Statement() = default;
    // Placeholders are numbered from 1; one left unbound is NULL.
    virtual void bind(int index, int64_t value) = 0;
    virtual void bind(int index, const std::string& value) = 0;
    // Runs the statement on the first call, then steps through its rows.
    virtual bool row() = 0;
    // Runs a statement that returns no rows; false when a constraint (a unique key) refused the change.
    virtual bool run() = 0;
    virtual int64_t integer(int column) = 0;
    virtual std::string text(int column) = 0;
    virtual bool isNull(int column) = 0;
    // The rows the statement, once run, inserted, changed or deleted.
    virtual int64_t changes() = 0;
    virtual void reset() = 0;
};

class Database {
  public:
    virtual ~Database() = default;
    virtual Dialect dialect() const = 0;
    // The statement of this constant text, prepared once per connection.
    virtual Statement& prepare(const char* sql) = 0;
    // A transaction that sees and writes as if it ran alone: SQLite takes the write lock at once, PostgreSQL
    // runs it serializable and reports a conflict with another process as TransactionConflict.
    virtual void begin() = 0;
    // Throws when the commit fails, so that no answer reports what was not stored.
    virtual void commit() = 0;
    virtual void rollback() = 0;
    // Runs statements that take no values (schema changes); false with the database's reason.
    virtual bool script(const char* sql, std::string* error) = 0;
};

// "postgresql://..." or "postgres://...": a PostgreSQL connection address; anything else names a SQLite file.
bool isPostgresqlAddress(const std::string& location);

// An empty path keeps the database in memory.
std::unique_ptr<Database> openSqlite(const std::string& path, std::string* error);
std::unique_ptr<Database> openPostgresql(const std::string& address, std::string* error);

}  // namespace sandbox
