// Keychain records as stored bytes: whatever a crash or another program left in an item must decode to a
// value or to nothing, and a value that decodes must archive and decode again to itself.
#include "platform/foundation/keyed_archive.h"
#include "sdk/account/user_model.h"
#include "support/fuzz_app.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    // The SDK's record class registers its decoder when the library loads; make sure it is loaded.
    static const bool registered = [] {
        (void)corvane::UserModel();
        return true;
    }();
    (void)registered;
    const platform::Bytes bytes(data, data + size);
    auto decoded = platform::KeyedArchive::unarchive(bytes);
    if (!decoded) return 0;
    const platform::Bytes again = platform::KeyedArchive::archive(*decoded);
    auto redecoded = platform::KeyedArchive::unarchive(again);
    if (!redecoded) std::abort();
    // Compared as archives, so a stored NaN (never equal to itself) still counts as the same record.
    if (platform::KeyedArchive::archive(*redecoded) != again) std::abort();
    return 0;
}
