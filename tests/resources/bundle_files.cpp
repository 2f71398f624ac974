/*
 * Gives the resource suites access to the built bundle. builtResourceTable reads the name table
 * the build wrote; decryptedResource looks a logical name up in that table and opens the matching
 * stored file from the bundle directory with the build's password. The two UTF-16 helpers both
 * walk UTF-8 text through one code-point iterator: a four-byte sequence counts as two units and
 * any shorter sequence as one.
 */
#include "tests/resources/bundle_files.h"

#include <fstream>
#include <iterator>
#include <sstream>

#include "tools/awb/awb_container.h"

namespace corvane::test {

std::map<std::string, std::string> builtResourceTable() {
    std::map<std::string, std::string> table;
    std::ifstream in(CORVANE_RESOURCE_TABLE_FILE);
    std::string logical, stored;
    // Each pair is a logical name followed by its stored base name. A repeated logical name keeps
    // the last stored name, and reading stops at the first incomplete pair.
    while (in >> logical >> stored) {
        table[logical] = stored + ".awb";
    }
    return table;
}

std::optional<std::vector<std::uint8_t>> decryptedResource(const std::string& logicalName) {
    // The table file is read again on every lookup.
    const auto table = builtResourceTable();
    const auto found = table.find(logicalName);
    if (found == table.end()) {
        return std::nullopt;
    }
    std::ifstream in(std::string(CORVANE_RESOURCE_BUNDLE_DIR) + "/" + found->second, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return corvane::awb::open(file, CORVANE_RESOURCE_PASSWORD);
}

namespace {

// Each code point of `utf8` with the number of UTF-8 bytes it took.
template <typename Visit>
void forEachCodePoint(const std::string& utf8, Visit visit) {
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        // The length comes from the lead byte alone. For example, 0xE6 is below 0xF0 and gives 3,
        // while 0xF0 gives 4.
        const std::size_t bytes = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        visit(i, bytes);
        i += bytes;
    }
}

}  // namespace

std::size_t utf16Length(const std::string& utf8) {
    std::size_t units = 0;
    forEachCodePoint(utf8, [&](std::size_t, std::size_t bytes) { units += bytes == 4 ? 2 : 1; });
    return units;
}

std::string utf16Slice(const std::string& utf8, std::size_t start, std::size_t length) {
    std::string out;
    std::size_t unit = 0;
    forEachCodePoint(utf8, [&](std::size_t at, std::size_t bytes) {
        // A surrogate pair that crosses the start of the range is dropped whole. One that crosses
        // the end is kept whole.
        if (unit >= start && unit < start + length) {
            out += utf8.substr(at, bytes);
        }
        unit += bytes == 4 ? 2 : 1;
    });
    return out;
}

}  // namespace corvane::test
