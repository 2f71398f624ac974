#include "sdk/pay/purchase_records.h"

#include "platform/foundation/app_sandbox.h"
#include "platform/foundation/property_list.h"
#include "platform/foundation/system_log.h"
#include "platform/foundation/user_defaults.h"
#include "platform/security/crypto.h"
#include "sdk/core/keychain_store.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>

namespace corvane::pay {

using platform::Value;
namespace storekit = platform::storekit;

namespace {

constexpr const char* kCoordinatorOrdersKey = "CorvanePayOrders";
constexpr const char* kManagerOrdersKey = "IAPManagerOrders";
// Orders whose payment never came (a closed sheet, a crash before paying) are dropped oldest first.
constexpr size_t kMaxKeptOrders = 100;
// The app receipt travels in a purchase record as Base64 (a third larger), and a record must stay within the
// file limit to be written and read back.
constexpr size_t kMaxReceiptBytes = platform::kMaxFileBytes / 2;

const char* booksKey(PurchasePath path) {
    return path == PurchasePath::Coordinator ? kCoordinatorOrdersKey : kManagerOrdersKey;
}

Value orderBook(PurchasePath path) {
    Value book = platform::UserDefaults::standard().objectForKey(booksKey(path));
    return book.is_object() ? book : Value::object();
}

// Which path each transaction seen in this process belongs to, decided at its first sight.
std::map<std::string, PurchasePath>& decisions() {
    static auto* map = new std::map<std::string, PurchasePath>;
    return *map;
}

bool recordExists(const std::string& folder, const std::string& transactionId) {
    auto name = recordFileName(transactionId);
    return name && platform::AppSandbox::fileExists(folder + "/" + *name);
}

}  // namespace

std::optional<std::string> recordFileName(const std::string& transactionId) {
    if (transactionId.empty()) return std::nullopt;
    static const char* hex = "0123456789ABCDEF";
    std::string name;
    for (unsigned char c : transactionId) {
        if (std::isalnum(c) || c == '_' || c == '-') {
            name.push_back(static_cast<char>(c));
        } else {
            name += '%';
            name += hex[c >> 4];
            name += hex[c & 15];
        }
    }
    return name + ".plist";
}

std::string managerRecordFolder() {
    return SandboxPaths::preferencesFolderPath();
}

std::string coordinatorRecordFolder() {
    std::string folder = SandboxPaths::preferencesFolderPath() + "/PurchaseRecords";
    SandboxPaths::ensureDirectory(folder);
    return folder;
}

bool writeRecord(const std::string& path, const Value& dictionary) {
    return platform::AppSandbox::writeFileAtomically(path, platform::xmlPropertyList(dictionary), 0600);
}

std::optional<Value> readRecord(const std::string& path) {
    const platform::FileRead file = platform::AppSandbox::readOwnFile(path);
    if (file.status == platform::FileReadStatus::Damaged) {
        // Kept beside it for a look: a paid purchase is never dropped without a word.
        platform::systemLog("Purchase record damaged, moved aside: " + path);
    }
    if (!file.read()) return std::nullopt;
    auto value = platform::parsePropertyList(file.content);
    if (!value || !value->is_object()) return std::nullopt;
    return value;
}

std::optional<std::vector<std::string>> listRecords(const std::string& folder, std::string* error) {
    std::error_code ec;
    std::vector<std::string> names;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec) {
        if (error) *error = ec.category().name();
        return std::nullopt;
    }
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const std::string name = it->path().filename().string();
        // Every kind of entry: reading one that is not a regular file moves it aside with a log line, where
        // skipping it would hide a payment's record.
        if (name.size() > 6 && name.ends_with(".plist")) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

void rememberOrder(PurchasePath path, const std::string& tag, const Value& entry) {
    if (tag.empty()) return;
    Value book = orderBook(path);
    book.erase(tag);
    while (book.size() >= kMaxKeptOrders) book.erase(book.begin());
    book[tag] = entry;
    platform::UserDefaults::standard().setObject(booksKey(path), book);
}

std::optional<Value> orderForTag(PurchasePath path, const std::string& tag) {
    if (tag.empty()) return std::nullopt;
    Value book = orderBook(path);
    if (!book.contains(tag)) return std::nullopt;
    return book[tag];
}

void forgetOrder(PurchasePath path, const std::string& tag) {
    Value book = orderBook(path);
    if (!book.contains(tag)) return;
    book.erase(tag);
    platform::UserDefaults::standard().setObject(booksKey(path), book);
}

namespace {

std::optional<PurchasePath> ownerByWhatIsKept(const storekit::PaymentTransaction& transaction) {
    const std::string& tag = transaction.payment.applicationUsername;
    if (orderForTag(PurchasePath::Coordinator, tag)) return PurchasePath::Coordinator;
    if (orderForTag(PurchasePath::Manager, tag)) return PurchasePath::Manager;
    const std::string& id = transaction.transactionIdentifier;
    if (recordExists(coordinatorRecordFolder(), id)) return PurchasePath::Coordinator;
    if (recordExists(managerRecordFolder(), id)) return PurchasePath::Manager;
    // The manager tags every payment it adds with its order number; an untagged one is the coordinator's (an
    // order answered without "uuid").
    if (tag.empty()) return PurchasePath::Coordinator;
    return std::nullopt;
}

}  // namespace

bool belongsTo(PurchasePath path, const storekit::PaymentTransaction& transaction) {
    const std::string& id = transaction.transactionIdentifier;
    if (id.empty()) return ownerByWhatIsKept(transaction).value_or(PurchasePath::Coordinator) == path;
    auto decided = decisions().find(id);
    if (decided == decisions().end()) {
        // A tag neither path knows (its order dropped from the books): the first path that is told.
        decided = decisions().emplace(id, ownerByWhatIsKept(transaction).value_or(path)).first;
    }
    return decided->second == path;
}

void finishStoreTransaction(const std::string& transactionId) {
    auto& queue = storekit::PaymentQueue::defaultQueue();
    for (const auto& transaction : queue.transactions()) {
        if (transaction.transactionIdentifier == transactionId) {
            queue.finishTransaction(transaction);
            return;
        }
    }
}

std::string environmentOfReceiptText(const std::string& text) {
    std::string squeezed;
    // CR LF pairs, then line feeds, tabs, spaces and double quotes: none of them survives.
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            ++i;
            continue;
        }
        if (c == '\n' || c == '\t' || c == ' ' || c == '"') continue;
        squeezed.push_back(c);
    }
    std::vector<std::string> pieces;
    size_t start = 0;
    for (;;) {
        size_t end = squeezed.find(';', start);
        pieces.push_back(squeezed.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    const std::string field = pieces.size() >= 3 ? pieces[2] : std::string();
    return field == "environment=Sandbox" ? "sandbox" : "itunes";
}

TransactionFacts readTransaction(const storekit::PaymentTransaction& transaction) {
    return {transaction.transactionIdentifier, environmentOfReceiptText(transaction.transactionReceipt)};
}

std::string readAppReceipt() {
    const platform::FileRead file =
        platform::AppSandbox::readOwnFile(storekit::appStoreReceiptPath(), kMaxReceiptBytes);
    if (!file.read()) return "";
    return platform::crypto::base64Encode(platform::crypto::bytesOf(file.content));
}

}  // namespace corvane::pay
