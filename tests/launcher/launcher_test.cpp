/*
 * Runs launcher::launch against the fake engine module and checks what the engine receives.
 * makeApp builds a bundle whose framework executable is a link to that module and whose Info.plist
 * names a principal class. After the launch, recordOf reads that class's Record through its
 * "record" class method. The tests cover the header being passed once, the header being skipped
 * when the instance already has an app controller, and launches that return 0 when the framework
 * is missing or cannot be loaded.
 */
#include "fake_engine_record.h"
#include "launcher/launch.h"
#include "platform/foundation/app_sandbox.h"
#include "platform/foundation/property_list.h"
#include "support/app_test.h"

#include <filesystem>
#include <map>

namespace rt = platform::runtime;

namespace {

using fake_engine::Record;

// An app bundle whose engine framework is the fake engine module, with the given principal class.
std::string makeApp(const std::string& root, const std::string& principalClass) {
    std::string framework = root + "/App.app/Frameworks/UnityFramework.framework";
    std::filesystem::create_directories(framework);
    // The link makes the launcher load the fake engine module, which registers both fake classes.
    std::filesystem::create_symlink(FAKE_ENGINE_PATH, framework + "/UnityFramework");
    platform::Value info = {{"CFBundleExecutable", "UnityFramework"}, {"NSPrincipalClass", principalClass}};
    platform::AppSandbox::writeFileAtomically(framework + "/Info.plist", platform::xmlPropertyList(info));
    return root + "/App.app";
}

// std::any_cast throws if "record" returns anything other than a shared Record.
std::shared_ptr<Record> recordOf(const std::string& principalClass) {
    auto value = rt::send(rt::classObject(rt::lookUpClass(principalClass)), "record");
    return std::any_cast<std::shared_ptr<Record>>(value);
}

}  // namespace

TEST(Launcher, HandsTheHeaderAndTheUnchangedArgumentsToTheFramework) {
    corvane::testing::TempDir dir;
    std::string app = makeApp(dir.path(), "FakeEngine");
    char arg0[] = "Demo", arg1[] = "--server", arg2[] = "https://x";
    char* argv[] = {arg0, arg1, arg2, nullptr};
    int header = 0;
    EXPECT_EQ(launcher::launch(3, argv, app, &header), 0);

    auto record = recordOf("FakeEngine");
    EXPECT_EQ(record->argc, 3);
    // The same array, not a copy, shows that the arguments arrive unchanged.
    EXPECT_EQ(record->argv, argv);
    EXPECT_EQ(record->header, &header);
    // Exactly one call: the instance of FakeEngine has no app controller, so it gets the header
    // once.
    EXPECT_EQ(record->headerCalls, 1);
}

TEST(Launcher, AnInstanceWithAnAppControllerDoesNotGetTheHeaderAgain) {
    corvane::testing::TempDir dir;
    std::string app = makeApp(dir.path(), "FakeEngineWithController");
    char arg0[] = "Demo";
    char* argv[] = {arg0, nullptr};
    int header = 0;
    EXPECT_EQ(launcher::launch(1, argv, app, &header), 0);
    auto record = recordOf("FakeEngineWithController");
    // The instance already has an app controller, so setExecuteHeader: is never sent, while the
    // main loop still gets the arguments.
    EXPECT_EQ(record->headerCalls, 0);
    EXPECT_EQ(record->argc, 1);
}

TEST(Launcher, AMissingOrUnloadableFrameworkFallsThroughAndReturnsZero) {
    corvane::testing::TempDir dir;
    char arg0[] = "Demo";
    char* argv[] = {arg0, nullptr};
    // A bundle that does not exist still returns 0 rather than failing.
    EXPECT_EQ(launcher::launch(1, argv, dir.path() + "/Nothing.app", nullptr), 0);

    // A framework folder whose executable is not a library, and one naming no principal class.
    std::string framework = dir.path() + "/Broken.app/Frameworks/UnityFramework.framework";
    std::filesystem::create_directories(framework);
    platform::AppSandbox::writeFileAtomically(framework + "/UnityFramework", "not a library");
    platform::AppSandbox::writeFileAtomically(
        framework + "/Info.plist", platform::xmlPropertyList({{"CFBundleExecutable", "UnityFramework"}}));
    EXPECT_EQ(launcher::launch(1, argv, dir.path() + "/Broken.app", nullptr), 0);
    // A file that is not a library gives no framework at all.
    EXPECT_EQ(launcher::loadFramework(dir.path() + "/Broken.app", nullptr), nullptr);
}
