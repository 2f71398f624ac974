// Player: a test's hands and eyes on the SDK's screens. It finds what is shown by what it means — the guest
// entry, the e-mail entry, the code field, confirm, close — whatever the player's language, taps it, types
// into fields, reads the panel's title, the texts and the toasts, and waits for something to appear while the
// main loop runs. It plays through ScreenAutomation, the same path as a player's touch: a covered or disabled
// element does not get the tap, so a test proves what a player could do.
//
//   corvane::testing::TestApp app;
//   corvane::testing::Player player;
//   player.tap(Meaning::GuestEntry);
//   player.type(Meaning::AccountField, "ana@example.com");
//   player.tap(Meaning::GetCode);
//   EXPECT_EQ(player.waitForToast().message, player.textFor(Meaning::CodeSent));
//
// How a meaning is found: by the element's accessibility id first (stable in every language), then by the
// text the SDK shows for it in the current language, read from the SDK's own language table (the one built
// into its resource bundle), never from a table of translations of the kit's own. With no language set every
// one of the SDK's languages ("en", "ko", "zh-Hans", "zh-Hant") is accepted.
//
// When a thing is not there, the player throws PlayerFailure: its message says what was looked for and draws
// the screen's elements as an indented tree (roles, ids, texts, frames), so any framework's report shows what
// the player saw. GoogleTest prints it as the test's failure.
//
// Main thread only, like every SDK call. A player holds no state of the screen between calls: make one per
// test, or several.
#pragma once

#include "Corvane/Export.h"
#include "Corvane/ScreenAutomation.h"

#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvane::testing {

// What a player looks for on screen.
enum class Meaning {
    // The entries of the login, bind and switch panels and of the user center.
    GuestEntry,
    EmailEntry,
    PhoneEntry,
    FacebookEntry,
    GoogleEntry,
    AppleEntry,
    BindEntry,    // the user center's "link account"
    SwitchEntry,  // the user center's "switch account"
    // The account forms.
    AccountField,  // the e-mail address or phone number
    CodeField,     // the verification code
    GetCode,       // asks the server to send a code
    Confirm,       // a form's confirm button, or an alert's confirming button
    Cancel,        // an alert's cancelling button
    Close,         // a panel's close button
    Back,          // a pushed panel's back button
    // A notice shown over the game: the maintenance notice's text.
    MaintenanceNotice,
    // Texts that have no element of their own to tap; they are read or waited for (toasts, titles).
    CodeSent,     // the toast after a code was sent
    LoggedIn,     // the toast after a login
    Linked,       // the toast after an account was linked
    ChooseLogin,  // the first-login panel's title
    LinkAccount,  // the bind panel's title
    Notice,       // an alert's title
};

// The meaning's name as written above ("GuestEntry"), for messages.
CORVANE_API std::string toString(Meaning meaning);

// What a player throws when the screen does not hold what it was told to use.
class CORVANE_API PlayerFailure : public std::runtime_error {
  public:
    PlayerFailure(const std::string& what, std::string screen);
    // The screen's picture at the moment of the failure (Player::picture()); the message carries it too.
    const std::string& screen() const { return screen_; }

  private:
    std::string screen_;
};

// A toast as the player reads it: its title (empty when it shows none) and its message.
struct Toast {
    std::string title;
    std::string message;
};

class CORVANE_API Player {
  public:
    // Runs the main loop until `condition` holds or `limit` has passed on the loop's clock, and says whether
    // the condition held. The player waits only through it; under virtual time a wait costs no real time.
    using RunUntil =
        std::function<bool(const std::function<bool()>& condition, std::chrono::milliseconds limit)>;

    // How long tap, type and the waits look for a thing before they fail, on the loop's clock.
    static constexpr std::chrono::milliseconds kPatience{10000};

    // A player that waits through the kit's main loop (Corvane/Testing/MainLoop.h), on virtual time under a
    // TestApp.
    Player();
    // A player that waits through a loop of the test's own.
    explicit Player(RunUntil runUntil);

    // The language whose texts are accepted: "en", "ko", "zh-Hans" or "zh-Hant", or empty for all four (the
    // default). Answers false and keeps the former choice for a language the SDK does not have.
    bool setLanguage(const std::string& language);
    const std::string& language() const { return language_; }

    // The texts the SDK shows for a meaning in the chosen language (in every language when none is chosen);
    // empty for a meaning known by its accessibility id alone (Close, Back).
    std::vector<std::string> textsFor(Meaning meaning) const;
    // The first of them; throws std::invalid_argument when there is none (a meaning found only by id).
    std::string textFor(Meaning meaning) const;

    // Finding, at this moment, without waiting.
    std::optional<ScreenElement> find(Meaning meaning) const;
    std::optional<ScreenElement> findText(const std::string& text) const;
    bool isShown(Meaning meaning) const { return find(meaning).has_value(); }

    // Waits until the thing is shown and takes touches, then taps its centre. A tap that does not reach it
    // (a panel still sliding in) is tried again while the patience lasts, as a person taps again. Throws
    // PlayerFailure when it never could.
    void tap(Meaning meaning, std::chrono::milliseconds patience = kPatience);
    void tapText(const std::string& text, std::chrono::milliseconds patience = kPatience);

    // Taps the field and types the text into it (the keyboard's input, so the field's own limits apply).
    void type(Meaning field, const std::string& utf8, std::chrono::milliseconds patience = kPatience);

    // Waits until the thing is shown (enabled or not) and answers it; throws PlayerFailure at the limit.
    ScreenElement waitFor(Meaning meaning, std::chrono::milliseconds limit = kPatience);
    ScreenElement waitForText(const std::string& text, std::chrono::milliseconds limit = kPatience);
    // Waits until the thing is no longer shown; throws PlayerFailure at the limit.
    void waitUntilGone(Meaning meaning, std::chrono::milliseconds limit = kPatience);
    // Waits until a toast is shown and answers the front-most; throws PlayerFailure at the limit. Toasts
    // leave by themselves after a few seconds, so wait for one soon after what shows it.
    Toast waitForToast(std::chrono::milliseconds limit = kPatience);
    // Waits for a condition of the test's own; `what` names it in the failure.
    void waitUntil(const std::function<bool()>& condition, const std::string& what,
                   std::chrono::milliseconds limit = kPatience);

    // Reading the screen.
    // The title of the front-most alert, else of the front-most panel; empty when neither is shown.
    std::string title() const;
    // Every text shown, front-most first.
    std::vector<std::string> texts() const;
    // The toasts shown now, front-most first.
    std::vector<Toast> toasts() const;
    // The text of the thing, when shown (a field's text or placeholder, a button's title).
    std::optional<std::string> textOf(Meaning meaning) const;

    // The screen's elements drawn as text, one a line, indented under the element whose frame holds them:
    //   button "Play as Guest" #menu.guest [28,402 358x50]
    // A disabled element says so. "(nothing shown)" when the SDK shows nothing.
    static std::string picture();
    // Writes the overlay's pixels (Overlay::update, so the game must have given the overlay a size) to a PNG
    // file; false when there is nothing to draw or the file cannot be written.
    static bool drawPNG(const std::string& path);

  private:
    [[noreturn]] void fail(const std::string& what) const;
    std::vector<std::string> acceptedTexts(Meaning meaning) const;

    RunUntil runUntil_;
    std::string language_;
};

}  // namespace corvane::testing
