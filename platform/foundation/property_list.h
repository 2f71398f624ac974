// Property lists (XML and binary) to and from Values, over libplist. Data items become JSON binary values.
#pragma once

#include "platform/foundation/values.h"

#include <optional>
#include <string>

namespace platform {

// Parses XML or binary property-list bytes; absent when they are not a property list.
std::optional<Value> parsePropertyList(std::string_view bytes);

std::string xmlPropertyList(const Value& value);
Bytes binaryPropertyList(const Value& value);

// Reads a property-list file (AppSandbox::readFile); absent when missing or unreadable.
std::optional<Value> readPropertyListFile(const std::string& path);
// Reads a property-list file of the app's own folders (AppSandbox::readOwnFile: a damaged one is moved
// aside); absent when missing, damaged or unreadable.
std::optional<Value> readOwnPropertyListFile(const std::string& path);

}  // namespace platform
