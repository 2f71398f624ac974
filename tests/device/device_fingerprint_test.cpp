// The device fingerprint: its 14 facts, the carrier rule with its bounded wait, and the root volume's mount
// id.
#include "sdk/core/device_fingerprint.h"
#include "platform/security/crypto.h"
#include "platform/services/carrier.h"
#include "support/app_test.h"

#include <condition_variable>
#include <mutex>
#include <regex>

namespace corvane {
namespace {

using platform::Value;

// There is no extra state. The tests set device facts through AppTest's setDevice.
class FingerprintTest : public testing::AppTest {};

TEST_F(FingerprintTest, HoldsFourteenTextFacts) {
    // The name is multibyte UTF-8. The memory size of 6,000,000,000 is above the 32-bit range, so
    // it shows the number is not truncated.
    setDevice({{"deviceName", "김의 iPhone"}, {"timeZoneOffset", 32400}, {"physicalMemory", 6000000000LL}});
    auto json = platform::parseJSON(DeviceFingerprint::fingerprintJSON());
    ASSERT_TRUE(json && json->is_object());
    // Exactly 14 keys. Every value is text, numeric facts included: the offset 32400 appears as
    // "32400".
    EXPECT_EQ(json->size(), 14u);
    for (const char* key :
         {"bootTimeInSec", "countryCode", "language", "nameDigest", "systemVersion", "machine", "carrierInfo",
          "memory", "disk", "sysFileTime", "model", "timeZone", "mntId", "deviceInitTime"}) {
        ASSERT_TRUE(json->contains(key)) << key;
        EXPECT_TRUE((*json)[key].is_string()) << key;
    }
    // The name is digested over all of its UTF-8 bytes.
    EXPECT_EQ((*json)["nameDigest"], platform::crypto::hexLower(platform::crypto::md5("김의 iPhone")));
    EXPECT_EQ((*json)["timeZone"], "32400");
    EXPECT_EQ((*json)["memory"], "6000000000");
    EXPECT_EQ((*json)["carrierInfo"], "unknown");  // no SIM in the default profile
    EXPECT_NE((*json)["bootTimeInSec"], "");       // Linux has a boot time
    // deviceInitTime may be empty. When it is present, it is digits, a dot and exactly nine
    // fractional digits.
    std::string born = (*json)["deviceInitTime"];
    if (!born.empty()) {
        EXPECT_TRUE(std::regex_match(born, std::regex(R"(\d+\.\d{9})"))) << born;
    }
}

// An empty name gives an empty digest, not the digest of zero bytes.
TEST_F(FingerprintTest, EmptyDeviceNameGivesEmptyDigest) {
    setDevice({{"deviceName", ""}});
    EXPECT_EQ(DeviceFingerprint::nameDigest(), "");
}

// Only a source starting with the update prefix yields something: the text after "update-". The
// other two sources give an empty id.
TEST_F(FingerprintTest, MountIdIsTheUpdateVolumeSuffixOnly) {
    struct Case {
        const char* source;
        const char* expected;
    } cases[] = {
        {"com.apple.os.update-8E1F6C2B@/dev/disk1s1", "8E1F6C2B@/dev/disk1s1"},
        {"/dev/sda1", ""},
        {"overlay", ""},
    };
    for (const auto& c : cases) {
        setDevice({{"mountSource", c.source}});
        EXPECT_EQ(DeviceFingerprint::mntId(), c.expected) << c.source;
    }
}

// Code 460 is looked up by network code alone. "CMCC" still maps to the table's name, and code 99
// gives "unknown" despite the name "X". Other countries give the provider's own name, or "unknown"
// without one. With several subscriptions, the one under the lower key ...01 counts: in the last
// case it is listed second but still gives code 03.
TEST_F(FingerprintTest, CarrierNameFollowsTheProviderAndTheChinaTable) {
    struct Case {
        const char* name;
        Value carrier;
        const char* systemVersion;
        const char* expected;
    } cases[] = {
        {"no SIM", nullptr, "16.4", "unknown"},
        {"China Mobile",
         {{"mobileCountryCode", "460"}, {"mobileNetworkCode", "02"}, {"carrierName", "CMCC"}},
         "16.4",
         "中国移动"},
        {"China Tietong", {{"mobileCountryCode", "460"}, {"mobileNetworkCode", "20"}}, "16.4", "中国铁通"},
        {"China, code not in table",
         {{"mobileCountryCode", "460"}, {"mobileNetworkCode", "99"}, {"carrierName", "X"}},
         "16.4",
         "unknown"},
        {"elsewhere: the provider's name",
         {{"mobileCountryCode", "450"}, {"mobileNetworkCode", "05"}, {"carrierName", "SKTelecom"}},
         "16.4",
         "SKTelecom"},
        {"elsewhere without a name",
         {{"mobileCountryCode", "450"}, {"mobileNetworkCode", "05"}},
         "16.4",
         "unknown"},
        {"first subscription has no network code: the last one counts",
         {{"providers",
           {{"0000000100000001", {{"carrierName", "Empty slot"}}},
            {"0000000100000002", {{"mobileCountryCode", "460"}, {"mobileNetworkCode", "01"}}}}}},
         "16.4",
         "中国联通"},
        {"first subscription with a network code wins",
         {{"providers",
           {{"0000000100000002", {{"mobileCountryCode", "460"}, {"mobileNetworkCode", "01"}}},
            {"0000000100000001", {{"mobileCountryCode", "460"}, {"mobileNetworkCode", "03"}}}}}},
         "16.4",
         "中国电信"},
    };
    // Each case replaces both the carrier and the system version, so nothing carries over from the
    // previous case.
    for (const auto& c : cases) {
        setDevice({{"carrier", c.carrier}, {"systemVersion", c.systemVersion}});
        EXPECT_EQ(DeviceFingerprint::carrierName(), std::optional<std::string>(c.expected)) << c.name;
    }
}

// A telephony lookup that hangs until the test lets it go, as a busy modem does.
class HeldCarrier : public platform::CarrierSource {
  public:
    // Every caller blocks until release(). Afterwards each gets one provider, LateTel with codes
    // 450 and 08.
    std::map<std::string, platform::CarrierProvider> serviceSubscriberCellularProviders() override {
        waitUntilReleased();
        return {{"0000000100000001", {"LateTel", "450", "08", "kr"}}};
    }
    // The single-provider lookup goes through the same wait.
    std::optional<platform::CarrierProvider> subscriberCellularProvider() override {
        return serviceSubscriberCellularProviders().begin()->second;
    }
    // released_ is set under the lock and every waiter is woken. A caller that starts waiting
    // after this sees released_ and returns at once.
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

  private:
    void waitUntilReleased() {
        std::unique_lock lock(mutex_);
        // The predicate covers spurious wakeups and a release that happened before the wait began.
        changed_.wait(lock, [this] { return released_; });
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    bool released_ = false;
};

// While the lookup hangs, carrierName returns nullopt after its bounded wait instead of blocking,
// and the fingerprint records "unknown".
TEST_F(FingerprintTest, SlowCarrierGivesUpAfterTheBoundedWaitAndSurvivesTheLateAnswer) {
    auto held = std::make_shared<HeldCarrier>();
    platform::CarrierSource::install(held);

    EXPECT_EQ(DeviceFingerprint::carrierName(), std::nullopt);
    auto json = platform::parseJSON(DeviceFingerprint::fingerprintJSON());
    ASSERT_TRUE(json);
    EXPECT_EQ((*json)["carrierInfo"], "unknown");

    // The late answers now land in slots their callers gave up on; the next lookup queues behind them.
    held->release();
    // After release the same source answers. The lookups that were given up on finish without
    // disturbing this one, which returns LateTel.
    EXPECT_EQ(DeviceFingerprint::carrierName(), std::optional<std::string>("LateTel"));
    // The held source is uninstalled so later tests use the default one.
    platform::CarrierSource::install(nullptr);
}

}  // namespace
}  // namespace corvane
