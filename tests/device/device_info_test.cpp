// Device identifiers: the stored device id, the advertising identifier behind the tracking prompt, the
// attribution token and the report parameters.
#include "sdk/core/device_info.h"
#include "platform/foundation/user_defaults.h"
#include "platform/services/attribution_token.h"
#include "platform/services/tracking_authorization.h"
#include "sdk/core/device_profile.h"
#include "sdk/core/keychain_store.h"
#include "sdk/core/sdk_context.h"
#include "support/app_test.h"

namespace corvane {
namespace {

using platform::UserDefaults;
using platform::Value;

constexpr const char* kAdId = "6D92078A-8246-4BA4-AE5B-76104861E7DC";
constexpr const char* kZeros = "00000000-0000-0000-0000-000000000000";

class DeviceInfoTest : public testing::AppTest {
  protected:
    static std::optional<std::string> storedDeviceId() {
        auto stored = KeychainStore::loadObject("ZQIDFA");
        if (!stored) return std::nullopt;
        return platform::scalarText(std::get<Value>(*stored));
    }
    void tracking(const char* status, const char* answer = "denied", double delay = 1.0) {
        setDevice({{"systemVersion", "16.4"},
                   {"tracking",
                    {{"status", status},
                     {"answer", answer},
                     {"promptDelay", delay},
                     {"advertisingIdentifier", kAdId}}}});
    }
    bool idfaDefaultIs(const std::string& value) {
        return UserDefaults::standard().stringForKey("IDFA") == value;
    }
};

TEST_F(DeviceInfoTest, StoredDeviceIdIsKeptUnlessEmpty) {
    tracking("denied");
    struct Case {
        const char* stored;
        bool kept;
    } cases[] = {{"", false}, {kZeros, true}, {"5F1A-OLD-ID", true}};
    for (const auto& c : cases) {
        KeychainStore::saveObject("ZQIDFA", Value(c.stored));
        std::string expected = c.kept ? c.stored : DeviceProfile::deviceProfileHash();
        EXPECT_EQ(DeviceInfo::devid(), expected) << "stored: '" << c.stored << "'";
        EXPECT_EQ(storedDeviceId(), expected);
    }
}

TEST_F(DeviceInfoTest, FirstReadSettlesOnTheProfileHashAndKeepsItAfterAuthorization) {
    tracking("undetermined", "authorized", 2.0);
    std::string first = SDKContext::shared().devid().value_or("");
    EXPECT_EQ(first, DeviceProfile::deviceProfileHash());
    EXPECT_EQ(storedDeviceId(), first);

    // The prompt answers on the loop's clock; its answer is remembered under "IDFA", not as the device id.
    runFor(platform::seconds(1.0));
    EXPECT_FALSE(UserDefaults::standard().stringForKey("IDFA"));
    ASSERT_TRUE(runUntil([&] { return idfaDefaultIs(kAdId); }));
    EXPECT_EQ(DeviceInfo::devid(), first);
}

TEST_F(DeviceInfoTest, IdentifierForAdvertisingFollowsTheSystemAndTheAnswer) {
    // Before 14 the identifier is read directly.
    setDevice({{"systemVersion", "13.7"}, {"tracking", {{"advertisingIdentifier", kAdId}}}});
    EXPECT_EQ(DeviceInfo::IDFA(), kAdId);
    EXPECT_EQ(DeviceInfo::devid(), kAdId);  // a real identifier is the device id, and is not stored
    EXPECT_FALSE(storedDeviceId());

    // From 14 on the answer comes later on the tracking queue, so the read itself gives zeros while
    // undetermined or denied.
    tracking("denied");
    EXPECT_EQ(DeviceInfo::IDFA(), kZeros);
    tracking("undetermined", "authorized");
    EXPECT_EQ(SDKContext::shared().IDFA(), kZeros);

    // Once tracking is allowed, no answer is awaited: every read gives the identifier at once.
    tracking("authorized");
    EXPECT_EQ(DeviceInfo::IDFA(), kAdId);
    EXPECT_EQ(SDKContext::shared().IDFA(), kAdId);
}

TEST_F(DeviceInfoTest, AuthorizedTrackingGivesTheIdentifierAsDeviceIdAtOnce) {
    tracking("authorized");
    EXPECT_EQ(DeviceInfo::devid(), kAdId);
    EXPECT_FALSE(storedDeviceId());
    EXPECT_TRUE(idfaDefaultIs(kAdId));
}

TEST_F(DeviceInfoTest, DeniedTrackingRemembersZerosUnderIDFA) {
    tracking("denied");
    DeviceInfo::devid();
    EXPECT_TRUE(runUntil([&] { return idfaDefaultIs(kZeros); }));
}

TEST_F(DeviceInfoTest, ReportParametersNeverStoreTheAllZeroIdentifierAsDeviceId) {
    tracking("denied");
    Value params = DeviceInfo::reportParameters();
    std::string hash = DeviceProfile::deviceProfileHash();
    EXPECT_EQ(params["idfa"], kZeros);
    EXPECT_EQ(params["devid"], hash);
    EXPECT_EQ(storedDeviceId(), hash);
    EXPECT_EQ(DeviceInfo::devid(), hash);
}

TEST_F(DeviceInfoTest, ReportParametersUseTheRememberedIdentifier) {
    tracking("authorized");
    UserDefaults::standard().setObject("IDFA", kAdId);
    UserDefaults::standard().setObject("Game_ID", "1001");
    UserDefaults::standard().setObject("Pkg_ID", "2001");
    setDevice({{"identifierForVendor", "11111111-2222-3333-4444-555555555555"}});

    Value params = DeviceInfo::reportParameters();
    EXPECT_EQ(params["idfa"], kAdId);
    // Tracking is allowed, so the identifier is read at once: a real identifier is the device id, not stored.
    EXPECT_EQ(params["devid"], kAdId);
    EXPECT_FALSE(storedDeviceId());
    EXPECT_EQ(params["gameid"], "1001");
    EXPECT_EQ(params["pkgid"], "2001");
    EXPECT_EQ(params["brand"], "iPhone");
    EXPECT_EQ(params["sdkver"], "1.0");
    EXPECT_EQ(params["os"], "1");
    EXPECT_EQ(params["dtorid"], "3");
    EXPECT_EQ(params["cpyid"], "1");
    EXPECT_EQ(params["idfv"], "11111111-2222-3333-4444-555555555555");
    EXPECT_EQ(params["pkgbnd"], "com.corvane.tests");
    EXPECT_EQ(params["versioncode"], "1.0.0");
    EXPECT_EQ(params["osver"], "16.4");
    EXPECT_TRUE(platform::parseJSON(params["caid"].get<std::string>()));
    EXPECT_TRUE(params.contains("attributiontoken"));
}

// Counts the calls into the ad-attribution framework.
class CountingTokenSource : public platform::AttributionTokenSource {
  public:
    std::optional<std::string> attributionToken() override {
        ++calls;
        return token;
    }
    std::optional<std::string> token;
    int calls = 0;
};

TEST_F(DeviceInfoTest, AttributionTokenOnlyFromFourteenThree) {
    auto source = std::make_shared<CountingTokenSource>();
    source->token = "tok-123";
    platform::AttributionTokenSource::install(source);

    setDevice({{"systemVersion", "14.2"}});
    EXPECT_EQ(DeviceInfo::attributionToken(), "");
    EXPECT_EQ(source->calls, 0);

    setDevice({{"systemVersion", "14.3"}});
    EXPECT_EQ(SDKContext::shared().attributionToken(), "tok-123");
    EXPECT_TRUE(log().contains("LogAds:Adserces,Token:tok-123"));

    source->token.reset();  // the framework errs
    EXPECT_EQ(DeviceInfo::attributionToken(), "");
    platform::AttributionTokenSource::install(nullptr);
}

}  // namespace
}  // namespace corvane
