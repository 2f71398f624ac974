// Whatever stands in the app's folders, the app starts and keeps working. Every file the platform and the SDK
// read from the app's home is replaced in turn by a link to /dev/zero (endless), a FIFO (a read never ends),
// a folder and a regular file over the size limit. The app is a real child process (this test program run
// again, as the test "SpecialFileChild.Use") that does what the SDK does with that file; it must end in time,
// the thing at the path must be moved aside (kept for a look) with a log line, and the reader must carry on
// as without the file.
#include "support/app_test.h"

#include "platform/foundation/app_sandbox.h"
#include "platform/foundation/user_defaults.h"
#include "platform/security/keychain.h"
#include "platform/services/attribution_kit.h"
#include "platform/storekit/store_kit.h"
#include "sdk/core/keychain_store.h"
#include "sdk/pay/iap_manager.h"
#include "sdk/pay/purchase_coordinator.h"
#include "sdk/pay/purchase_records.h"
#include "sdk/ui/language_manager.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

extern char** environ;

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;
using platform::Value;

// One file of the app's home and what the app does with it.
struct AppFile {
    const char* name;
    const char* path;  // inside the home
    // A database is not read whole, so its size is its own business.
    bool sizeLimited;
    // Runs in the child: uses the file as the SDK does and checks that the app goes on.
    std::function<void(platform::CapturingLogSink& log)> use;
};

const std::vector<AppFile>& appFiles() {
    static const std::vector<AppFile> files = {
        {"KeychainKey", "Library/Keychains/keychain.key", true,
         [](platform::CapturingLogSink&) {
             KeychainStore::saveObject(kUserInforKey, Value{{"uid", "7"}});
             platform::keychain::closeDatabase();  // a restart reads the key again
             EXPECT_EQ(platform::textForm(platform::field(loadUserInfor(), "uid")), "7");
         }},
        {"KeychainDatabase", "Library/Keychains/keychain.db", false,
         [](platform::CapturingLogSink&) {
             KeychainStore::saveObject(kUserInforKey, Value{{"uid", "7"}});
             platform::keychain::closeDatabase();
             EXPECT_EQ(platform::textForm(platform::field(loadUserInfor(), "uid")), "7");
         }},
        {"Defaults", "Library/Preferences/com.corvane.tests.plist", true,
         [](platform::CapturingLogSink&) {
             auto& defaults = platform::UserDefaults::standard();
             defaults.synchronize();
             defaults.setObject("probe", "kept");
             defaults.synchronize();
             EXPECT_EQ(defaults.stringForKey("probe"), "kept");
         }},
        {"StoreQueue", "Library/StoreKit/queue.json", true,
         [](platform::CapturingLogSink&) {
             EXPECT_TRUE(platform::storekit::PaymentQueue::defaultQueue().transactions().empty());
         }},
        {"StoreJournal", "Library/StoreKit/journal.jsonl", true,
         [](platform::CapturingLogSink&) {
             platform::storekit::StoreJournal::note("probe");
             EXPECT_EQ(platform::storekit::StoreJournal::entries().size(), 1u);
         }},
        {"PurchaseRecord", "Library/Preferences/com.corvane.tests/PurchaseRecords/1000000001.plist", true,
         [](platform::CapturingLogSink& log) {
             KeychainStore::saveObject(kUserInforKey, Value{{"uid", "7"}, {"token", "t"}});
             PurchaseCoordinator::shared().resendKeptRecords();  // as at every SDK start
             EXPECT_TRUE(log.contains("Purchase record damaged, moved aside: "));
             EXPECT_EQ(pay::listRecords(pay::coordinatorRecordFolder()), std::vector<std::string>{});
         }},
        {"PendingReceipt", "Library/Preferences/com.corvane.tests/1000000002.plist", true,
         [](platform::CapturingLogSink& log) {
             IAPManager::shared().startObserving();  // sends every pending receipt again
             EXPECT_TRUE(log.contains("Purchase record damaged, moved aside: "));
         }},
        {"AppReceipt", "StoreKit/receipt", true,
         [](platform::CapturingLogSink&) { EXPECT_EQ(pay::readAppReceipt(), ""); }},
        {"LanguageCopy", "Documents/LuLanguage.json", true,
         [](platform::CapturingLogSink&) {
             LanguageManager::localizedText("提示");  // finds the damaged copy
             EXPECT_TRUE(LanguageManager::localizedText("提示")) << "the bundle's table is read instead";
         }},
        {"PictureCopy", "Documents/Qliconclose.png", true,
         [](platform::CapturingLogSink&) {
             LanguageManager::resourceImageNamed("Qliconclose.png");
             EXPECT_FALSE(LanguageManager::resourceImageNamed("Qliconclose.png")->isEmpty());
         }},
        {"AttributionJournal", "Library/AttributionKit/journal.jsonl", true,
         [](platform::CapturingLogSink&) {
             platform::AttributionKit::start({"app-token"});
             platform::AttributionKit::trackEvent(platform::AttributionEvent("abc123"));
             EXPECT_EQ(platform::AttributionKit::journal().size(), 1u);
         }},
    };
    return files;
}

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// ---- the child: one launch of the app over the damaged home ----

// Under the address sanitizer the address space is mostly the sanitizer's own reservations, so a limit on it
// would fail the sanitizer rather than the reader. (gcc says so with a macro, clang with a feature test.)
#if defined(__SANITIZE_ADDRESS__)
#define UNDER_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define UNDER_ADDRESS_SANITIZER 1
#endif
#endif

TEST(SpecialFileChild, Use) {
    const std::string home = env("CORVANE_SPECIAL_CHILD_HOME");
    if (home.empty()) GTEST_SKIP() << "started by the special-file tests only";
#if !defined(UNDER_ADDRESS_SANITIZER)
    // A reader that reads an endless file whole ends here rather than taking the machine's memory (under the
    // address sanitizer the parent sets an allocation limit instead).
    const rlimit memory{rlim_t{4} << 30, rlim_t{4} << 30};
    setrlimit(RLIMIT_AS, &memory);
#endif
    platform::Bundle::setMainBundlePath(env("CORVANE_SPECIAL_CHILD_BUNDLE"));
    platform::AppSandbox::setHome(home);
    platform::RunLoop::main().useVirtualTime(true);
    auto log = std::make_shared<platform::CapturingLogSink>();
    platform::setLogSink(log);

    const std::string kind = env("CORVANE_SPECIAL_CHILD_KIND");
    for (const auto& file : appFiles()) {
        if (kind != file.name) continue;
        file.use(*log);
        EXPECT_TRUE(log->contains("Damaged file moved aside: " + home + "/" + file.path));
        return;
    }
    FAIL() << "no such file kind: " << kind;
}

// ---- the parent ----

// Test names and failure messages show the file by its name.
void PrintTo(const AppFile& file, std::ostream* out) {
    *out << file.name;
}

enum class Special { LinkToDevZero, Fifo, Folder, OverTheLimit };

const char* nameOf(Special special) {
    switch (special) {
        case Special::LinkToDevZero:
            return "a link to /dev/zero";
        case Special::Fifo:
            return "a FIFO";
        case Special::Folder:
            return "a folder";
        case Special::OverTheLimit:
            return "a file over the limit";
    }
    return "";
}

bool place(Special special, const std::string& path) {
    fs::create_directories(fs::path(path).parent_path());
    switch (special) {
        case Special::LinkToDevZero:
            return ::symlink("/dev/zero", path.c_str()) == 0;
        case Special::Fifo:
            return ::mkfifo(path.c_str(), 0600) == 0;
        case Special::Folder:
            return ::mkdir(path.c_str(), 0700) == 0;
        case Special::OverTheLimit: {
            // Sparse: no disk is used for it.
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
            const bool sized =
                fd >= 0 && ::ftruncate(fd, static_cast<off_t>(platform::kMaxFileBytes + 1)) == 0;
            if (fd >= 0) ::close(fd);
            return sized;
        }
    }
    return false;
}

// What an entry is, without following a link.
std::string kindAt(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return "nothing";
    if (S_ISLNK(info.st_mode)) return "link";
    if (S_ISFIFO(info.st_mode)) return "fifo";
    if (S_ISDIR(info.st_mode)) return "folder";
    if (S_ISREG(info.st_mode))
        return info.st_size > static_cast<off_t>(platform::kMaxFileBytes) ? "large" : "file";
    return "other";
}

class SpecialFileTest : public AppTest, public ::testing::WithParamInterface<AppFile> {
  protected:
    struct Launch {
        bool ended = false;
        int status = 0;
        std::string output;
    };

    // Runs one launch of the app on the home; a child that has not ended after the time a player would wait
    // for a start is ended.
    Launch launch(const std::string& dir, const std::string& kind) {
        const std::string output = dir + "-output.txt";
        std::vector<std::string> vars = {"CORVANE_SPECIAL_CHILD_HOME=" + dir,
                                         "CORVANE_SPECIAL_CHILD_KIND=" + kind,
                                         "CORVANE_SPECIAL_CHILD_BUNDLE=" + bundlePath()};
        std::string asan = "ASAN_OPTIONS=" + env("ASAN_OPTIONS") + ":max_allocation_size_mb=256";
        vars.push_back(asan);
        for (char** e = environ; *e; ++e) {
            const std::string var = *e;
            if (var.rfind("CORVANE_SPECIAL_CHILD_", 0) != 0 && var.rfind("ASAN_OPTIONS=", 0) != 0) {
                vars.push_back(var);
            }
        }
        std::vector<char*> envp;
        for (auto& v : vars) envp.push_back(v.data());
        envp.push_back(nullptr);
        std::string self = fs::read_symlink("/proc/self/exe").string();
        std::string filter = "--gtest_filter=SpecialFileChild.Use";
        char* argv[] = {self.data(), filter.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        pid_t pid = 0;
        const int rc = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        Launch result;
        if (rc != 0) return result;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        int status = 0;
        result.ended = true;
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                result.ended = false;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        result.status = status;
        result.output = platform::AppSandbox::readFile(output).value_or("");
        return result;
    }
};

TEST_P(SpecialFileTest, IsMovedAsideAndTheAppGoesOn) {
    const AppFile& file = GetParam();
    // The children open the keychain and the defaults themselves.
    platform::keychain::closeDatabase();
    int run = 0;
    for (Special special : {Special::LinkToDevZero, Special::Fifo, Special::Folder, Special::OverTheLimit}) {
        if (special == Special::OverTheLimit && !file.sizeLimited) continue;
        SCOPED_TRACE(std::string(file.path) + " is " + nameOf(special));
        const std::string dir = home() + "-" + std::to_string(++run);
        const std::string path = dir + "/" + file.path;
        ASSERT_TRUE(place(special, path));
        const std::string placed = kindAt(path);

        const Launch launched = launch(dir, file.name);
        EXPECT_TRUE(launched.ended) << "the app hung\n" << launched.output;
        EXPECT_TRUE(!launched.ended || (WIFEXITED(launched.status) && WEXITSTATUS(launched.status) == 0))
            << "the app ended with " << (WIFEXITED(launched.status) ? "exit status " : "signal ")
            << (WIFEXITED(launched.status) ? WEXITSTATUS(launched.status) : WTERMSIG(launched.status)) << "\n"
            << launched.output;

        const std::string now = kindAt(path);
        EXPECT_TRUE(now == "nothing" || now == "file") << "still at the path: " << now;
        int aside = 0;
        for (const auto& entry : fs::directory_iterator(fs::path(path).parent_path())) {
            const std::string name = entry.path().filename().string();
            if (name.rfind(fs::path(path).filename().string() + ".damaged-", 0) == 0) {
                ++aside;
                EXPECT_EQ(kindAt(entry.path().string()), placed) << "kept for a look as it was";
            }
        }
        EXPECT_EQ(aside, 1);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
}

INSTANTIATE_TEST_SUITE_P(AppHome, SpecialFileTest, ::testing::ValuesIn(appFiles()),
                         [](const ::testing::TestParamInfo<AppFile>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace corvane::testing
