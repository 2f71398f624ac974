// The user-defaults file as another program or a crash may have left it: the store re-reads it, answers reads
// and writes a change through, and the file it writes reads back with that change.
#include "platform/foundation/user_defaults.h"
#include "platform/foundation/app_sandbox.h"
#include "support/fuzz_app.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    (void)corvane::fuzz::fuzzHome();
    auto& defaults = platform::UserDefaults::standard();
    const std::string path = defaults.filePath();
    static const bool folder =
        platform::AppSandbox::createDirectory(platform::AppSandbox::libraryPath() + "/Preferences");
    (void)folder;
    if (!platform::AppSandbox::writeFileAtomically(path, corvane::fuzz::asText(data, size))) std::abort();
    defaults.synchronize();
    (void)defaults.objectForKey("IDFA");
    (void)defaults.stringForKey("ZQIDFA");
    (void)defaults.boolForKey("CorvaneFirstLaunch");
    defaults.setObject("CorvaneFuzz", platform::Value("written"));
    defaults.synchronize();
    if (defaults.stringForKey("CorvaneFuzz") != "written") std::abort();  // a change is never lost
    return 0;
}
