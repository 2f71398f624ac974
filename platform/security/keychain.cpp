#include "platform/security/keychain.h"

#include "platform/foundation/app_sandbox.h"
#include "platform/foundation/system_log.h"
#include "platform/security/crypto.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

namespace platform::keychain {

namespace {

constexpr int kSchemaVersion = 1;

const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS items(
    id INTEGER PRIMARY KEY,
    class INTEGER NOT NULL,
    service TEXT, account TEXT, accessible TEXT,
    tag BLOB, key_type TEXT, key_class TEXT,
    value BLOB NOT NULL);
CREATE UNIQUE INDEX IF NOT EXISTS items_identity ON items(
    class, ifnull(service, ''), ifnull(account, ''), ifnull(hex(tag), ''), ifnull(key_type, ''),
    ifnull(key_class, ''));
)sql";

// Matches an item when every attribute the query sets is equal; unset attributes (NULL binds) match anything.
// A macro so that the statements below are whole literals, put together by the compiler.
#define CORVANE_KEYCHAIN_MATCH                                                            \
    " WHERE class = ?1 AND (?2 IS NULL OR service = ?2) AND (?3 IS NULL OR account = ?3)" \
    " AND (?4 IS NULL OR tag = ?4) AND (?5 IS NULL OR key_type = ?5) AND (?6 IS NULL OR key_class = ?6)"
const char* const kSelect =
    "SELECT value, class, service, account, tag, key_type, key_class FROM items" CORVANE_KEYCHAIN_MATCH
    " ORDER BY id LIMIT 1";
const char* const kRemove = "DELETE FROM items" CORVANE_KEYCHAIN_MATCH;
#undef CORVANE_KEYCHAIN_MATCH

std::string keychainFolder() {
    return AppSandbox::libraryPath() + "/Keychains";
}

bool isCorruption(int rc) {
    int primary = rc & 0xFF;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

enum class KeyState { Usable, Missing, Damaged };

constexpr std::size_t kInstallationKeyBytes = 32;

// The per-installation key file: 32 bytes, or nothing when it is absent, or damaged when it has any other
// length or is no regular file (the reading rule has then moved it aside already).
KeyState readInstallationKey(const std::string& path, Bytes* key) {
    const FileRead file = AppSandbox::readOwnFile(path, kInstallationKeyBytes);
    if (file.status == FileReadStatus::Damaged) return KeyState::Damaged;
    if (!file.read()) return KeyState::Missing;
    if (file.content.size() != kInstallationKeyBytes) return KeyState::Damaged;
    key->assign(file.content.begin(), file.content.end());
    return KeyState::Usable;
}

// Creates the per-installation key that seals item values: 32 random bytes in a file only the owner can read.
std::optional<Bytes> createInstallationKey(const std::string& path) {
    Bytes key = crypto::randomBytes(kInstallationKeyBytes);
    if (key.size() != kInstallationKeyBytes) return std::nullopt;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        // Lost a race with another opener: use theirs.
        Bytes theirs;
        if (readInstallationKey(path, &theirs) == KeyState::Usable) return theirs;
        return std::nullopt;
    }
    bool ok = ::write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size()) && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok) {
        ::unlink(path.c_str());
        return std::nullopt;
    }
    return key;
}

class Database {
  public:
    static Database& shared() {
        static Database* instance = new Database();
        return *instance;
    }

    std::mutex mutex;

    // Opens the database of the current app sandbox, recovering from a file that is not a database.
    bool ensureOpen() {
        std::string path = keychainFolder() + "/keychain.db";
        if (db_ && path == path_) return true;
        close();
        AppSandbox::createDirectory(keychainFolder());
        ::chmod(keychainFolder().c_str(), 0700);
        path_ = path;
        key_ = openInstallationKey();
        // SQLite would follow a link and wait on a FIFO: only a regular file is opened as the database.
        for (const char* suffix : {"", "-wal", "-shm"}) AppSandbox::moveAsideUnlessRegular(path + suffix);
        int rc = openAndPrepare();
        if (isCorruption(rc)) {
            close();
            path_ = path;
            moveAside("the database is damaged");
            rc = openAndPrepare();
        }
        if (rc != SQLITE_OK) {
            close();
            return false;
        }
        return true;
    }

    void close() {
        for (auto* statement : {insert_, select_, remove_}) sqlite3_finalize(statement);
        insert_ = select_ = remove_ = nullptr;
        if (db_) sqlite3_close_v2(db_);
        db_ = nullptr;
        path_.clear();
    }

    // A failure that shows the file is damaged: start a fresh database for the next call.
    void recoverIfCorrupt(int rc) {
        if (!isCorruption(rc)) return;
        std::string damaged = path_;
        close();
        path_ = damaged;
        moveAside("the database is damaged");
        path_.clear();
    }

    sqlite3* db() { return db_; }
    sqlite3_stmt* insertStatement() { return insert_; }
    sqlite3_stmt* selectStatement() { return select_; }
    sqlite3_stmt* removeStatement() { return remove_; }
    const std::optional<Bytes>& key() const { return key_; }

  private:
    int openAndPrepare() {
        int rc = sqlite3_open_v2(path_.c_str(), &db_,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
        if (rc != SQLITE_OK) return rc;
        ::chmod(path_.c_str(), 0600);
        sqlite3_busy_timeout(db_, 5000);
        // WAL with full sync: a committed write survives a crash, and readers never see a torn item. The app
        // is the database's only user, so it holds the lock for the connection's life instead of taking file
        // locks on every read (the records are read on every request).
        rc = sqlite3_exec(db_,
                          "PRAGMA locking_mode=EXCLUSIVE; PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;",
                          nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) return rc;
        rc = sqlite3_exec(db_, kSchema, nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) return rc;
        std::string version = "INSERT OR IGNORE INTO meta(key, value) VALUES('schema', '" +
                              std::to_string(kSchemaVersion) + "')";
        rc = sqlite3_exec(db_, version.c_str(), nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) return rc;
        const char* insert =
            "INSERT INTO items(class, service, account, accessible, tag, key_type, key_class, value)"
            " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)";
        if ((rc = sqlite3_prepare_v2(db_, insert, -1, &insert_, nullptr)) != SQLITE_OK) return rc;
        if ((rc = sqlite3_prepare_v2(db_, kSelect, -1, &select_, nullptr)) != SQLITE_OK) return rc;
        return sqlite3_prepare_v2(db_, kRemove, -1, &remove_, nullptr);
    }

    // The installation key, created on first use. A key file cut short or emptied can open none of the items,
    // and would fail every later run: like a damaged database, key and database are moved aside and the
    // keychain starts afresh, as on a new install.
    std::optional<Bytes> openInstallationKey() {
        const std::string keyPath = keychainFolder() + "/keychain.key";
        Bytes key;
        switch (readInstallationKey(keyPath, &key)) {
            case KeyState::Usable:
                return key;
            case KeyState::Missing:
                return createInstallationKey(keyPath);
            case KeyState::Damaged:
                break;
        }
        systemLog("keychain: the installation key is damaged; key and database moved aside, starting afresh");
        AppSandbox::moveAside(keyPath, "the installation key is damaged");
        moveAside("its installation key is damaged");
        return createInstallationKey(keyPath);
    }

    void moveAside(const std::string& reason) {
        AppSandbox::moveAside(path_, reason);
        ::unlink((path_ + "-wal").c_str());
        ::unlink((path_ + "-shm").c_str());
    }

    sqlite3* db_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;
    sqlite3_stmt* select_ = nullptr;
    sqlite3_stmt* remove_ = nullptr;
    std::string path_;
    std::optional<Bytes> key_;
};

// Binds the attributes that identify items (1 class, 2 service, 3 account, 4 tag, 5 key type, 6 key class).
void bindIdentity(sqlite3_stmt* statement, const Attributes& a, bool forInsert) {
    auto bindText = [&](int index, const std::optional<std::string>& text) {
        if (text) {
            sqlite3_bind_text(statement, index, text->data(), static_cast<int>(text->size()),
                              SQLITE_TRANSIENT);
        } else {
            sqlite3_bind_null(statement, index);
        }
    };
    sqlite3_bind_int(statement, 1, a.itemClass == ItemClass::Key ? 2 : 1);
    bindText(2, a.service);
    bindText(3, a.account);
    int tagIndex = forInsert ? 5 : 4;
    if (a.applicationTag) {
        sqlite3_bind_blob(statement, tagIndex, a.applicationTag->data(),
                          static_cast<int>(a.applicationTag->size()), SQLITE_TRANSIENT);
    } else {
        sqlite3_bind_null(statement, tagIndex);
    }
    bindText(forInsert ? 6 : 5, a.keyType);
    bindText(forInsert ? 7 : 6, a.keyClass);
    if (forInsert) bindText(4, a.accessible);
}

// The sealed value is bound to its item's identity, so a value moved to another item does not open.
std::string sealingContext(const Attributes& a) {
    std::string context = a.itemClass == ItemClass::Key ? "key|" : "genp|";
    context += a.service.value_or("") + "|" + a.account.value_or("") + "|" +
               crypto::hexLower(a.applicationTag.value_or(Bytes())) + "|" + a.keyType.value_or("") + "|" +
               a.keyClass.value_or("");
    return context;
}

struct StatementReset {
    sqlite3_stmt* statement;
    ~StatementReset() {
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
    }
};

// Steps the insert statement for a sealed value; the SQLite result code.
int insertSealed(Database& db, const Attributes& item, const Bytes& sealed) {
    sqlite3_stmt* insert = db.insertStatement();
    StatementReset reset{insert};
    bindIdentity(insert, item, true);
    sqlite3_bind_blob(insert, 8, sealed.data(), static_cast<int>(sealed.size()), SQLITE_TRANSIENT);
    return sqlite3_step(insert);
}

// Steps the delete statement for every item matching the query; the SQLite result code.
int deleteMatching(Database& db, const Attributes& query) {
    sqlite3_stmt* statement = db.removeStatement();
    StatementReset reset{statement};
    bindIdentity(statement, query, false);
    return sqlite3_step(statement);
}

// The item's value sealed under the installation key, bound to the item's identity.
std::optional<Bytes> sealValue(Database& db, const Attributes& item) {
    if (!db.key()) return std::nullopt;
    return crypto::aes256GcmSeal(*db.key(), *item.valueData, sealingContext(item));
}

int statusOfFailedWrite(Database& db, int rc) {
    if ((rc & 0xFF) == SQLITE_CONSTRAINT) return errSecDuplicateItem;
    db.recoverIfCorrupt(rc);
    return errSecIO;
}

}  // namespace

int add(const Attributes& item) {
    if (!item.valueData) return errSecParam;
    auto& db = Database::shared();
    std::lock_guard lock(db.mutex);
    if (!db.ensureOpen()) return errSecIO;
    auto sealed = sealValue(db, item);
    if (!sealed) return errSecIO;
    const int rc = insertSealed(db, item, *sealed);
    return rc == SQLITE_DONE ? errSecSuccess : statusOfFailedWrite(db, rc);
}

int replace(const Attributes& item) {
    if (!item.valueData) return errSecParam;
    auto& db = Database::shared();
    std::lock_guard lock(db.mutex);
    if (!db.ensureOpen()) return errSecIO;
    auto sealed = sealValue(db, item);
    if (!sealed) return errSecIO;
    int rc = sqlite3_exec(db.db(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return statusOfFailedWrite(db, rc);
    rc = deleteMatching(db, item);
    if (rc == SQLITE_DONE) rc = insertSealed(db, item, *sealed);
    if (rc == SQLITE_DONE) rc = sqlite3_exec(db.db(), "COMMIT", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) return errSecSuccess;
    // Whatever failed, the old item is what the next reader finds.
    sqlite3_exec(db.db(), "ROLLBACK", nullptr, nullptr, nullptr);
    return statusOfFailedWrite(db, rc);
}

int remove(const Attributes& query) {
    auto& db = Database::shared();
    std::lock_guard lock(db.mutex);
    if (!db.ensureOpen()) return errSecIO;
    const int rc = deleteMatching(db, query);
    if (rc != SQLITE_DONE) {
        db.recoverIfCorrupt(rc);
        return errSecIO;
    }
    return sqlite3_changes(db.db()) > 0 ? errSecSuccess : errSecItemNotFound;
}

int copyMatching(const Attributes& query, Bytes* valueData) {
    auto& db = Database::shared();
    std::lock_guard lock(db.mutex);
    if (!db.ensureOpen()) return errSecIO;
    sqlite3_stmt* statement = db.selectStatement();
    Bytes sealed;
    Attributes found;
    int rc;
    {
        StatementReset reset{statement};
        bindIdentity(statement, query, false);
        rc = sqlite3_step(statement);
        if (rc == SQLITE_ROW) {
            auto blobAt = [&](int column) {
                const auto* blob = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement, column));
                return blob ? Bytes(blob, blob + sqlite3_column_bytes(statement, column)) : Bytes();
            };
            auto textAt = [&](int column) -> std::optional<std::string> {
                const auto* text = sqlite3_column_text(statement, column);
                if (!text) return std::nullopt;
                return std::string(reinterpret_cast<const char*>(text));
            };
            sealed = blobAt(0);
            found.itemClass =
                sqlite3_column_int(statement, 1) == 2 ? ItemClass::Key : ItemClass::GenericPassword;
            found.service = textAt(2);
            found.account = textAt(3);
            if (sqlite3_column_type(statement, 4) != SQLITE_NULL) found.applicationTag = blobAt(4);
            found.keyType = textAt(5);
            found.keyClass = textAt(6);
        }
    }
    if (rc == SQLITE_DONE) return errSecItemNotFound;
    if (rc != SQLITE_ROW) {
        db.recoverIfCorrupt(rc);
        return errSecIO;
    }
    if (!db.key()) return errSecDecode;
    auto plain = crypto::aes256GcmOpen(*db.key(), sealed, sealingContext(found));
    if (!plain) return errSecDecode;
    if (valueData) *valueData = std::move(*plain);
    return errSecSuccess;
}

std::string databasePath() {
    return keychainFolder() + "/keychain.db";
}

void closeDatabase() {
    auto& db = Database::shared();
    std::lock_guard lock(db.mutex);
    db.close();
}

}  // namespace platform::keychain
