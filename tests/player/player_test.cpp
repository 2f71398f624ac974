// The test kit's player against the SDK's real panels and the sandbox server: it finds entries, fields and
// alert buttons by what they mean in each of the SDK's languages, plays a whole e-mail login, reads titles
// and toasts, and fails with a picture of the screen when a thing is missing.
#include "Corvane/Testing/Player.h"
#include "Corvane/Overlay.h"
#include "panels/panels_flow_fixture.h"

#include <cairo.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace corvane::testing {
namespace {

struct Language {
    const char* preferred;  // the device's first preferred language
    const char* code;       // the SDK's language it picks
};

void PrintTo(const Language& language, std::ostream* out) {
    *out << language.code;
}

class PlayerTest : public PanelsFlowTest, public ::testing::WithParamInterface<Language> {
  protected:
    void SetUp() override {
        PanelsFlowTest::SetUp();
        // Before the SDK's first text: the language stays for the process once picked.
        setDevice({{"preferredLanguages", Value::array({GetParam().preferred})}});
        activate();
    }

    Player player{[this](const std::function<bool()>& condition, std::chrono::milliseconds limit) {
        return runUntil(condition, platform::seconds(static_cast<double>(limit.count()) / 1000));
    }};
};

// Every meaning on the first-login panel is found in the panel's language, the panel's title is read, and a
// tap on the guest entry logs the player in.
TEST_P(PlayerTest, PlaysTheFirstLoginPanelInItsLanguage) {
    ASSERT_TRUE(player.setLanguage(GetParam().code));
    PanelCalls calls;
    showChoice(kEntrancePanelLogin, calls);

    EXPECT_EQ(player.title(), player.textFor(Meaning::ChooseLogin));
    for (Meaning entry :
         {Meaning::GuestEntry, Meaning::EmailEntry, Meaning::AppleEntry, Meaning::GoogleEntry}) {
        const auto element = player.find(entry);
        ASSERT_TRUE(element) << toString(entry) << "\n" << Player::picture();
        EXPECT_TRUE(element->enabled) << toString(entry);
    }
    EXPECT_FALSE(player.isShown(Meaning::CodeField));

    player.tap(Meaning::GuestEntry);
    player.waitUntil([&] { return calls.logins > 0; }, "the guest login");
    EXPECT_TRUE(calls.lastSuccess);
}

// An alert's buttons carry no meaning's id: the player finds them by the SDK's texts in the chosen language.
TEST_P(PlayerTest, FindsAnAlertsButtonsByTheirText) {
    ASSERT_TRUE(player.setLanguage(GetParam().code));
    std::int64_t choice = -1;
    // The SDK's own confirmation alert, as a switch away from a guest account shows it.
    AccountService::alertViewWithMessage(text("提示"), [&](std::int64_t chosen) { choice = chosen; });

    player.waitFor(Meaning::Cancel);
    EXPECT_EQ(player.title(), player.textFor(Meaning::Notice));
    player.tap(Meaning::Confirm);
    player.waitUntil([&] { return choice >= 0; }, "the alert's answer");
    EXPECT_EQ(choice, 1) << "the confirming choice";
    player.waitUntilGone(Meaning::Cancel);
}

INSTANTIATE_TEST_SUITE_P(Languages, PlayerTest,
                         ::testing::Values(Language{"en-US", "en"}, Language{"ko-KR", "ko"},
                                           Language{"zh-Hans-CN", "zh-Hans"},
                                           Language{"zh-Hant-TW", "zh-Hant"}),
                         [](const ::testing::TestParamInfo<Language>& info) {
                             std::string name = info.param.code;
                             name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                             return name;
                         });

class PlayerFlowTest : public PanelsFlowTest {
  protected:
    void SetUp() override {
        PanelsFlowTest::SetUp();
        activate();
    }

    Player player{[this](const std::function<bool()>& condition, std::chrono::milliseconds limit) {
        return runUntil(condition, platform::seconds(static_cast<double>(limit.count()) / 1000));
    }};
};

// A whole e-mail login as a player plays it: entry, address, get code, the toast, the code, confirm.
TEST_F(PlayerFlowTest, LogsInByEmailCode) {
    PanelCalls calls;
    showChoice(kEntrancePanelLogin, calls);

    player.tap(Meaning::EmailEntry);
    player.type(Meaning::AccountField, "ana@example.com");
    player.tap(Meaning::GetCode);
    const Toast toast = player.waitForToast();
    EXPECT_EQ(toast.message, player.textFor(Meaning::CodeSent));
    EXPECT_EQ(toast.title, player.textFor(Meaning::Notice));
    const std::string code = server->latestCode("ana@example.com").value_or("");
    ASSERT_FALSE(code.empty());
    player.type(Meaning::CodeField, code);
    EXPECT_EQ(player.textOf(Meaning::CodeField), code);
    player.tap(Meaning::Confirm);
    player.waitUntil([&] { return calls.logins > 0; }, "the e-mail login");
    EXPECT_TRUE(calls.lastSuccess);
    EXPECT_EQ(lastFields("/users/login")["username"], "ana@example.com");
}

// A missing thing fails with what was looked for and the screen as the player saw it: the panel's entries
// under the panel, each with its id and text.
TEST_F(PlayerFlowTest, FailsWithAPictureOfTheScreen) {
    PanelCalls calls;
    showChoice(kEntrancePanelLogin, calls);
    try {
        player.tap(Meaning::CodeField, std::chrono::milliseconds(500));
        FAIL() << "tapped a field that is not shown";
    } catch (const PlayerFailure& failure) {
        const std::string message = failure.what();
        EXPECT_NE(message.find("CodeField"), std::string::npos) << message;
        EXPECT_NE(failure.screen().find("#menu.guest"), std::string::npos) << message;
        EXPECT_NE(failure.screen().find("\"" + text("游客登录") + "\""), std::string::npos) << message;
        EXPECT_NE(failure.screen().find("label \"" + text("请选择登录方式") + "\" #panel.title"),
                  std::string::npos)
            << message;
        // The entry's title is drawn inside the entry, one level deeper.
        const auto entryLine = failure.screen().find("#menu.guest");
        const auto lineStart = failure.screen().rfind('\n', entryLine) + 1;
        const auto indent = failure.screen().find_first_not_of(' ', lineStart) - lineStart;
        const auto titleLine = failure.screen().find('\n', entryLine) + 1;
        EXPECT_GT(failure.screen().find_first_not_of(' ', titleLine) - titleLine, indent) << message;
    }
    EXPECT_THROW(player.waitForToast(std::chrono::milliseconds(200)), PlayerFailure);
    EXPECT_THROW(player.textFor(Meaning::Close), std::invalid_argument);
}

// A language the SDK has narrows the texts to its own; one it lacks is refused and changes nothing.
TEST_F(PlayerFlowTest, ChosenLanguageNarrowsTheTexts) {
    EXPECT_EQ(player.textsFor(Meaning::Confirm).size(), 4u) << "one text in each language";
    ASSERT_TRUE(player.setLanguage("ko"));
    EXPECT_EQ(player.textsFor(Meaning::Confirm), std::vector<std::string>{"확인"});
    EXPECT_FALSE(player.setLanguage("fr"));
    EXPECT_EQ(player.language(), "ko");

    PanelCalls calls;
    showChoice(kEntrancePanelLogin, calls);
    // The panel is in English: the guest entry is still found by its id, a title known by its text alone is
    // not, until the player accepts English again.
    EXPECT_TRUE(player.find(Meaning::GuestEntry));
    EXPECT_FALSE(player.find(Meaning::ChooseLogin));
    ASSERT_TRUE(player.setLanguage("en"));
    EXPECT_TRUE(player.find(Meaning::ChooseLogin));
}

// The overlay's pixels as a PNG file that a PNG reader takes back at the overlay's size.
TEST_F(PlayerFlowTest, DrawsTheScreenToAPNG) {
    ASSERT_TRUE(Overlay::setSize(414, 896, 1));
    PanelCalls calls;
    showChoice(kEntrancePanelLogin, calls);
    const std::string path = home() + "/screen.png";
    ASSERT_TRUE(Player::drawPNG(path));

    cairo_surface_t* image = cairo_image_surface_create_from_png(path.c_str());
    ASSERT_EQ(cairo_surface_status(image), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(cairo_image_surface_get_width(image), 414);
    EXPECT_EQ(cairo_image_surface_get_height(image), 896);
    // The panel is opaque where the guest entry sits.
    const auto entry = player.find(Meaning::GuestEntry);
    ASSERT_TRUE(entry);
    cairo_surface_flush(image);
    const auto* data = cairo_image_surface_get_data(image);
    const auto stride = static_cast<std::size_t>(cairo_image_surface_get_stride(image));
    const auto x = static_cast<std::size_t>(entry->x + entry->width / 2);
    const auto y = static_cast<std::size_t>(entry->y + entry->height / 2);
    std::uint32_t pixel = 0;
    std::memcpy(&pixel, data + y * stride + x * 4, 4);
    EXPECT_EQ(pixel >> 24, 0xFFu) << "alpha at the guest entry";
    cairo_surface_destroy(image);
}

}  // namespace
}  // namespace corvane::testing
