// Shared set-up of the LanguageManager suites: the app sandbox of the harness, plus ways to put files where
// the manager looks (Documents, or a resource bundle of the test's own making).
#pragma once

#include "platform/foundation/app_sandbox.h"
#include "platform/foundation/values.h"
#include "support/app_test.h"
#include "tools/awb/awb_container.h"

#include <filesystem>
#include <map>
#include <string>

namespace corvane::testing {

class LanguageTest : public AppTest {
  protected:
    void setLanguages(std::initializer_list<const char*> languages) {
        platform::Value list = platform::Value::array();
        for (const char* language : languages) {
            list.push_back(language);
        }
        setDevice({{"preferredLanguages", list}});
    }

    std::string documentsFile(const std::string& name) const {
        return platform::AppSandbox::documentsPath() + "/" + name;
    }
    void writeDocument(const std::string& name, std::string_view content) const {
        ASSERT_TRUE(platform::AppSandbox::writeFileAtomically(documentsFile(name), content));
    }

    // Replaces the built bundle with one holding only the given stored files (stored name → raw file bytes).
    void useOwnBundle(const std::map<std::string, platform::Bytes>& storedFiles) const {
        const std::string bundle = bundlePath() + "/VeskelImage.bundle";
        std::filesystem::remove(bundle);  // the harness's link to the built bundle
        std::filesystem::create_directories(bundle);
        for (const auto& [stored, bytes] : storedFiles) {
            ASSERT_TRUE(platform::AppSandbox::writeFileAtomically(
                bundle + "/" + stored,
                std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
        }
    }

    static platform::Bytes packed(std::string_view content,
                                  std::string_view password = CORVANE_RESOURCE_PASSWORD) {
        return *corvane::awb::seal(platform::Bytes(content.begin(), content.end()), password);
    }

    static constexpr const char* kLanguageTableFile = "56416bfb42171451cfc236944b3e282d.awb";
    static constexpr const char* kCountryListFile = "08fe25a567daaa34e9027615bf2059c5.awb";
    static constexpr const char* kDefaultBackgroundFile = "c506e178f51dac62b764f7bc8bd25124.awb";
};

}  // namespace corvane::testing
