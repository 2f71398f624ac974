// Where a test's server keeps its data. By default SQLite, as the server does with nothing set. When the test
// command runs the suite on PostgreSQL, CORVANE_TEST_POSTGRESQL names the file that holds the address of its
// throwaway PostgreSQL server (scripts/test-postgresql.sh), and each test gets a schema of its own there,
// dropped at its end, so that tests in parallel never see each other's rows.
#pragma once

#include "sandbox/server.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

namespace sandbox::testing {

class TestDatabase {
  public:
    static bool onPostgresql() {
        const char* file = std::getenv("CORVANE_TEST_POSTGRESQL");
        return file && *file;
    }

    TestDatabase() {
        if (!onPostgresql()) return;
        std::ifstream file(std::getenv("CORVANE_TEST_POSTGRESQL"));
        std::getline(file, server_);
        EXPECT_FALSE(server_.empty()) << "no PostgreSQL address in $CORVANE_TEST_POSTGRESQL";
        schema_ = "test_" + std::to_string(std::random_device{}()) + std::to_string(std::random_device{}());
        EXPECT_TRUE(run("CREATE SCHEMA " + schema_));
    }
    ~TestDatabase() {
        if (!schema_.empty()) run("DROP SCHEMA " + schema_ + " CASCADE");
    }
    TestDatabase(const TestDatabase&) = delete;
    TestDatabase& operator=(const TestDatabase&) = delete;

    // The server's --database for this test: empty on SQLite.
    std::string address() const {
        return schema_.empty() ? std::string() : server_ + "?options=-csearch_path%3D" + schema_;
    }

    // Points the options at this test's PostgreSQL schema; on SQLite they stay as they are.
    void applyTo(ServerOptions& options) const {
        if (options.database.empty()) options.database = address();
    }

    // Runs SQL of the test's own (no values from outside) in the test's schema; the first column of the first
    // row, or "" (and a failed expectation) when it fails.
    bool run(const std::string& sql, std::string* first = nullptr) const {
        PGconn* conn = PQconnectdb(schema_.empty() ? server_.c_str() : address().c_str());
        bool ok = PQstatus(conn) == CONNECTION_OK;
        if (ok) {
            PGresult* result = PQexec(conn, sql.c_str());
            const ExecStatusType status = PQresultStatus(result);
            ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
            if (ok && first && PQntuples(result) > 0) *first = PQgetvalue(result, 0, 0);
            EXPECT_TRUE(ok) << sql << ": " << PQerrorMessage(conn);
            PQclear(result);
        }
        PQfinish(conn);
        return ok;
    }

  private:
    std::string server_;
    std::string schema_;
};

}  // namespace sandbox::testing
