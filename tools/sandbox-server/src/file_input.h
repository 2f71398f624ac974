// Files that a developer names (the configuration, the envelope key, the store's key) are read only through
// here: a device, a FIFO or a folder given by mistake must fail the start with the reason, not hang it or
// read until memory runs out.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace sandbox {

// Bounds of the files the server reads at start; each is far above what a real one holds.
constexpr std::size_t kMaxConfigFileBytes = 1 << 20;
constexpr std::size_t kMaxKeyFileBytes = 64 << 10;

// The whole content of a regular file of at most `limit` bytes. Nothing, with the reason in `error` (naming
// the path), for anything else.
std::optional<std::string> readRegularFile(const std::string& path, std::size_t limit, std::string* error);

}  // namespace sandbox
