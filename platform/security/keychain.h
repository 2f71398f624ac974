// The keychain: items kept in a SQLite database in the app sandbox, the values encrypted at rest.
//
// Generic-password items are found by service and account; key items by application tag, key type and key
// class. Each item value is sealed with AES-256-GCM under a per-installation key kept next to the database in
// a file only its owner can read, because the records hold session tokens. Every write is one transaction and
// is durable when the call returns. A database that cannot be read (corrupt, not a database) is moved aside
// and a new one is started: the items are lost, but the app keeps working. A damaged key file is treated the
// same way (key and database moved aside, logged).
#pragma once

#include "platform/foundation/values.h"

#include <optional>
#include <string>

namespace platform::keychain {

// Status codes, as the platform's keychain reports them.
constexpr int errSecSuccess = 0;
constexpr int errSecParam = -50;
constexpr int errSecIO = -36;
constexpr int errSecDuplicateItem = -25299;
constexpr int errSecItemNotFound = -25300;
constexpr int errSecDecode = -26275;

enum class ItemClass { GenericPassword, Key };

// Attribute values.
inline constexpr const char* kSecAttrAccessibleAfterFirstUnlock = "ck";
inline constexpr const char* kSecAttrKeyTypeRSA = "42";
inline constexpr const char* kSecAttrKeyClassPublic = "0";

// An item's attributes, or a query: unset attributes match anything in a query.
struct Attributes {
    ItemClass itemClass = ItemClass::GenericPassword;
    std::optional<std::string> service;     // generic password
    std::optional<std::string> account;     // generic password
    std::optional<std::string> accessible;  // both
    std::optional<Bytes> applicationTag;    // key
    std::optional<std::string> keyType;     // key
    std::optional<std::string> keyClass;    // key
    std::optional<Bytes> valueData;         // the item's value (add only)
};

// Adds an item; errSecDuplicateItem when an item with the same identity (class + service + account, or class
// + tag + key type + key class) exists.
int add(const Attributes& item);

// Stores the item in place of every item of its identity, in one transaction: either the new item is stored
// or, when anything fails, the old one stays readable. A crash part-way never leaves the identity without an
// item.
int replace(const Attributes& item);

// Deletes every item matching the query; errSecItemNotFound when none matched.
int remove(const Attributes& query);

// The value of the first item matching the query.
int copyMatching(const Attributes& query, Bytes* valueData);

// The database file of the current app sandbox (for tests and tools).
std::string databasePath();

// Closes the open database so the next call opens it afresh (after the app sandbox moved, or in a test that
// simulates a restart).
void closeDatabase();

}  // namespace platform::keychain
