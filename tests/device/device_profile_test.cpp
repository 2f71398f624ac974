// The device-profile hash: its exact construction from the two fact texts, and which half moves with which
// fact.
#include "platform/foundation/device_profile.h"
#include "platform/security/crypto.h"
#include "platform/services/device_facts.h"
#include "sdk/core/device_profile.h"
#include "support/app_test.h"

#include <regex>

namespace corvane {
namespace {

using platform::Value;

// Facts fixed by the test, so the texts the hash digests are known exactly.
class FixedFacts : public platform::DeviceFacts {
  public:
    // The first fact text begins with 170001, the leading six digits of this boot time.
    std::optional<long long> bootTime() override { return 1700012345; }
    std::optional<std::string> hwModel() override { return "D22AP"; }
    std::optional<std::string> rootMountSource() override { return "/dev/disk1s1"; }
    std::optional<platform::FileTimestamp> birthTime(const std::string& path) override {
        // Only this path has a birth time. Every other path, and every modification time, gives
        // nullopt, which the second text shows as (null).
        if (path == "System/Library/CoreServices") return platform::FileTimestamp{1600000000, 0};
        return std::nullopt;
    }
    std::optional<platform::FileTimestamp> modificationTime(const std::string& path) override {
        return std::nullopt;
    }
    long long physicalMemory() override { return 4ll << 30; }  // 4 GiB wraps to 0 in the 32-bit counter
    std::optional<long long> fileSystemSize(const std::string&) override { return 128000000000LL; }
    // A zero offset from GMT makes the birth time's text come out in UTC, ending in +0000.
    long secondsFromGMT() override { return 0; }
    std::string identifierForVendor() override { return "V"; }
};

class ProfileHashTest : public testing::AppTest {
  protected:
    // Every test starts from the same device, so a hash taken before a change can be compared with
    // one taken after.
    void SetUp() override {
        AppTest::SetUp();
        setDevice(
            {{"systemVersion", "16.4"},
             {"machine", "iPhone15,2"},
             {"deviceName", "Mina's iPhone"},
             {"localeCountry", "KR"},
             {"preferredLanguages", Value::array({"ko-KR", "en-US"})},
             {"carrier",
              {{"carrierName", "SKTelecom"}, {"mobileCountryCode", "450"}, {"mobileNetworkCode", "05"}}}});
    }
    // First 16 hex digits (the system and hardware half) and last 16 (boot epoch, locale, name).
    static std::string firstHalf(const std::string& hash) { return hash.substr(0, 19); }
    // From index 19 on are the last 16 hex digits plus one dash.
    static std::string lastHalf(const std::string& hash) { return hash.substr(19); }
};

TEST_F(ProfileHashTest, DigestsTheFactTextsInTheirOrder) {
    platform::DeviceFacts::install(std::make_shared<FixedFacts>());
    // The boot figure, the locale country, the first preferred language and the device name are
    // joined by commas.
    std::string first = "170001,KR,ko-KR,Mina's iPhone";
    // The carrier text SKTelecom45005 is the name, the country code and the network code run
    // together. The machine's own comma also stands inside the joined text.
    std::string second =
        "16.4,D22AP,iPhone15,2,SKTelecom45005,0,2020-09-13 12:26:40 +0000,(null),128000000000";
    EXPECT_EQ(DeviceProfile::firstText(), first);
    EXPECT_EQ(DeviceProfile::secondText(), second);

    // Bytes 4 to 11 of the MD5 digest are kept, 8 bytes, which give 16 upper-case hex digits.
    auto kept = [](const std::string& text) {
        auto digest = platform::crypto::md5(text);
        return platform::crypto::hexUpper(platform::Bytes(digest.begin() + 4, digest.begin() + 12));
    };
    // The second text's digits come first, so the system and hardware facts form the first half of
    // the hash.
    std::string hex = kept(second) + kept(first);
    // 32 hex digits are cut into groups of 8-4-4-4-12.
    std::string expected = hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
                           hex.substr(16, 4) + "-" + hex.substr(20);
    EXPECT_EQ(DeviceProfile::deviceProfileHash(), expected);
    // Installing nullptr removes the fixed facts, so later tests read the device's own.
    platform::DeviceFacts::install(nullptr);
}

TEST_F(ProfileHashTest, StableOnAnUnchangedDevice) {
    std::string hash = DeviceProfile::deviceProfileHash();
    EXPECT_TRUE(
        std::regex_match(hash, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")))
        << hash;
    EXPECT_EQ(DeviceProfile::deviceProfileHash(), hash);
}

TEST_F(ProfileHashTest, EachChangeMovesOnlyItsHalf) {
    struct Case {
        const char* what;
        Value change;
        bool movesFirstHalf;
    } cases[] = {
        {"device name", {{"deviceName", "Other"}}, false},
        {"country", {{"localeCountry", "JP"}}, false},
        {"language", {{"preferredLanguages", Value::array({"ja-JP"})}}, false},
        {"system version", {{"systemVersion", "17.0"}}, true},
        {"carrier",
         {{"carrier", {{"carrierName", "KT"}, {"mobileCountryCode", "450"}, {"mobileNetworkCode", "08"}}}},
         true},
        {"no SIM", {{"carrier", nullptr}}, true},
    };
    std::string before = DeviceProfile::deviceProfileHash();
    // Each case is undone by setting this snapshot back, so every change is measured against the
    // same baseline hash.
    Value original = platform::DeviceProfile::current();
    for (const auto& c : cases) {
        setDevice(c.change);
        std::string after = DeviceProfile::deviceProfileHash();
        // Exactly one half must differ. These two checks together reject a change that moves both
        // halves or neither.
        EXPECT_EQ(firstHalf(after) != firstHalf(before), c.movesFirstHalf) << c.what;
        EXPECT_EQ(lastHalf(after) != lastHalf(before), !c.movesFirstHalf) << c.what;
        setDevice(original);
    }
}

}  // namespace
}  // namespace corvane
