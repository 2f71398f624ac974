// What the two purchase paths keep so that a payment the store took is credited exactly once:
//
// - Order books: each order's parameters kept under the tag its payment carries (applicationUsername): the
//   coordinator's orders under the server's order uuid (user default "CorvanePayOrders"), the purchase
//   manager's under the order number (user default "IAPManagerOrders"). A late transaction is verified with
//   its own order.
// - Record files: one property list per transaction, named after its identifier (encoded so that no
//   identifier can leave the folder), written before the store transaction is finished and deleted once the
//   server has answered for good.
// - Routing: both paths observe the one payment queue, and each transaction belongs to exactly one of them,
//   decided at its first sight in the process and kept for the process: the path whose book holds its tag,
//   else whose folder holds its record, else the coordinator when it is untagged (the manager tags all of
//   its payments), else the first path the store tells. What decides survives a restart (books and records
//   are durable), so a transaction keeps its path for its whole life. Only the owner reports it.
//
// Main thread only.
#pragma once

#include "platform/foundation/values.h"
#include "platform/storekit/store_kit.h"

#include <optional>
#include <string>
#include <vector>

namespace corvane::pay {

enum class PurchasePath { Coordinator, Manager };

// The file name of a transaction's record: the identifier with every character outside A-Z a-z 0-9 "_" "-"
// written as "%XX", then ".plist". Nothing for an empty identifier, which names no transaction.
std::optional<std::string> recordFileName(const std::string& transactionId);

// The folders: the manager's pending receipts live in the preferences folder itself (their names and format
// are what earlier versions wrote); the coordinator's records in its "PurchaseRecords" sub-folder.
std::string managerRecordFolder();
std::string coordinatorRecordFolder();

// Writes a dictionary as an XML property list, atomically; false when it could not be written.
bool writeRecord(const std::string& path, const platform::Value& dictionary);
std::optional<platform::Value> readRecord(const std::string& path);
// The record files of a folder (names ending in ".plist"), sorted; nothing when the folder cannot be listed.
std::optional<std::vector<std::string>> listRecords(const std::string& folder, std::string* error = nullptr);

// Order books.
void rememberOrder(PurchasePath path, const std::string& tag, const platform::Value& entry);
std::optional<platform::Value> orderForTag(PurchasePath path, const std::string& tag);
void forgetOrder(PurchasePath path, const std::string& tag);

// True when the transaction is this path's to handle and report (see the rule above).
bool belongsTo(PurchasePath path, const platform::storekit::PaymentTransaction& transaction);

// Finishes the store's unfinished transaction with that identifier, if the queue holds one.
void finishStoreTransaction(const std::string& transactionId);

// Reading a transaction and the app receipt, shared by both paths.
struct TransactionFacts {
    std::string transaction_id;
    std::string environment;  // "sandbox" or "itunes"
};
TransactionFacts readTransaction(const platform::storekit::PaymentTransaction& transaction);
// "sandbox" when the squeezed receipt text's third ";" field is "environment=Sandbox", else "itunes".
std::string environmentOfReceiptText(const std::string& receiptText);
// Base64 (no line breaks) of the app receipt file; empty when there is none.
std::string readAppReceipt();

}  // namespace corvane::pay
