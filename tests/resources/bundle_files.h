// Reading the built bundle in the resource suites: the table the build used and the decrypted files.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvane::test {

// logical name → stored file name (with ".awb"), as the resource build wrote them.
std::map<std::string, std::string> builtResourceTable();

// The decrypted content of a logical file of the built bundle; nothing when missing or refused.
std::optional<std::vector<std::uint8_t>> decryptedResource(const std::string& logicalName);

// Length in UTF-16 code units, the way the platform's strings count characters.
std::size_t utf16Length(const std::string& utf8);
// The UTF-8 text of UTF-16 code units [start, start + length) of `utf8`.
std::string utf16Slice(const std::string& utf8, std::size_t start, std::size_t length);

}  // namespace corvane::test
