// Property lists from outside bytes (Info.plist files, settings files, keychain archives): XML or binary,
// parsed into values and written back in both forms.
#include "platform/foundation/property_list.h"
#include "support/fuzz_app.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    auto parsed = platform::parsePropertyList(corvane::fuzz::asText(data, size));
    if (!parsed) return 0;
    (void)platform::parsePropertyList(platform::xmlPropertyList(*parsed));
    const platform::Bytes binary = platform::binaryPropertyList(*parsed);
    (void)platform::parsePropertyList(
        std::string_view(reinterpret_cast<const char*>(binary.data()), binary.size()));
    return 0;
}
