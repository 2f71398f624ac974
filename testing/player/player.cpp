/*
 * Finds, taps, types into and reads the SDK's on-screen elements by what they mean rather than by
 * where they are, for tests that drive the SDK the way a person would. A meaning resolves through
 * a fixed table to accessibility ids and to keys of the built-in language table. find tries the
 * ids first, then any text of those keys, and looks only at what is attendable: while an alert is
 * open, that is just the alert and its contents. Every wait pumps the loop through runUntil_ until
 * its condition holds or its time runs out. Failures reported through fail throw PlayerFailure
 * carrying a drawn tree of the screen from picture().
 */
#include "Corvane/Testing/Player.h"

#include "Corvane/Dictionary.h"
#include "Corvane/Overlay.h"
#include "Corvane/Testing/MainLoop.h"
#include "testing/player/language_table.h"
#include "testing/player/png_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace corvane::testing {
namespace {

// How a meaning shows itself: the accessibility ids the SDK gives its element, and the keys of the SDK's
// language table whose texts it shows. The keys are the SDK's own (the ones its panels look up); the texts
// come from the table, in whatever languages it has.
struct MeaningLook {
    Meaning meaning;
    // name is what toString gives and what failure messages print; ids are tried before keys.
    const char* name;
    std::vector<const char*> ids;
    std::vector<const char*> keys;
};

// lookOf takes the first entry for a meaning; some entries have only ids (Close, Back,
// MaintenanceNotice) and some only keys (Cancel, CodeSent and those after it), so each of those is
// found one way only.
const std::vector<MeaningLook>& looks() {
    static const std::vector<MeaningLook> table = {
        {Meaning::GuestEntry, "GuestEntry", {"menu.guest"}, {"游客登录"}},
        {Meaning::EmailEntry, "EmailEntry", {"menu.email"}, {"邮箱文字", "邮箱登录文字", "邮箱绑定文字"}},
        {Meaning::PhoneEntry, "PhoneEntry", {"menu.phone"}, {"手机文字", "手机登录文字", "手机绑定文字"}},
        {Meaning::FacebookEntry, "FacebookEntry", {"menu.facebook"}, {"FB文字"}},
        {Meaning::GoogleEntry, "GoogleEntry", {"menu.google"}, {"谷歌登录"}},
        {Meaning::AppleEntry, "AppleEntry", {"menu.apple"}, {"苹果登录"}},
        {Meaning::BindEntry, "BindEntry", {"menu.bind"}, {"绑定文字"}},
        {Meaning::SwitchEntry, "SwitchEntry", {"menu.switch"}, {"切换文字"}},
        {Meaning::AccountField, "AccountField", {"form.account"}, {"输入邮箱", "输入手机号"}},
        {Meaning::CodeField, "CodeField", {"form.code"}, {"输入验证码"}},
        {Meaning::GetCode, "GetCode", {"form.getCode"}, {"获取验证码"}},
        {Meaning::Confirm, "Confirm", {"form.confirm"}, {"确定"}},
        {Meaning::Cancel, "Cancel", {}, {"取消"}},
        {Meaning::Close, "Close", {"panel.close"}, {}},
        {Meaning::Back, "Back", {"panel.back"}, {}},
        {Meaning::MaintenanceNotice, "MaintenanceNotice", {"notice.text"}, {}},
        {Meaning::CodeSent, "CodeSent", {}, {"验证码发送成功"}},
        {Meaning::LoggedIn, "LoggedIn", {}, {"登录成功"}},
        {Meaning::Linked, "Linked", {}, {"绑定成功"}},
        {Meaning::ChooseLogin, "ChooseLogin", {}, {"请选择登录方式"}},
        {Meaning::LinkAccount, "LinkAccount", {}, {"账号绑定"}},
        {Meaning::Notice, "Notice", {}, {"提示"}},
    };
    return table;
}

const MeaningLook& lookOf(Meaning meaning) {
    for (const auto& look : looks()) {
        if (look.meaning == meaning) return look;
    }
    // A meaning missing from the table gets no ids and no keys, so find never finds it and textFor
    // throws.
    static const MeaningLook unknown{meaning, "unknown", {}, {}};
    return unknown;
}

// The SDK's language table, parsed once.
const Dictionary& languageTable() {
    // Built on first use; textsFor checks is_object, so a text that does not parse into an object
    // leaves every meaning without texts.
    static const Dictionary table = Dictionary::parse(player::languageTableJSON(), nullptr, false);
    return table;
}

// Ids the SDK gives the containers the player reads: an alert's box, a toast's banner, a panel's title.
constexpr const char* kAlertId = "alert";
constexpr const char* kToastId = "toast";
constexpr const char* kToastTitleId = "toast.title";
constexpr const char* kToastMessageId = "toast.message";
constexpr const char* kPanelTitleId = "panel.title";

bool holds(const ScreenElement& outer, const ScreenElement& inner) {
    // Half a point of slack either way: an element at x 9.6 still counts as inside one at x 10.
    constexpr double kSlack = 0.5;
    return inner.x >= outer.x - kSlack && inner.y >= outer.y - kSlack &&
           inner.x + inner.width <= outer.x + outer.width + kSlack &&
           inner.y + inner.height <= outer.y + outer.height + kSlack;
}

double area(const ScreenElement& element) {
    return element.width * element.height;
}

std::vector<ScreenElement> inside(const std::vector<ScreenElement>& elements, const ScreenElement& outer) {
    std::vector<ScreenElement> out;
    for (const auto& element : elements) {
        // outer must refer into elements itself, since the address comparison is what leaves it
        // out; the area test keeps an element of the same size but drops one that uses the slack
        // on both sides to be larger.
        if (&element != &outer && holds(outer, element) && area(element) < area(outer) + 1)
            out.push_back(element);
    }
    return out;
}

const ScreenElement* withId(const std::vector<ScreenElement>& elements, const std::string& id) {
    for (const auto& element : elements) {
        if (element.id == id) return &element;
    }
    return nullptr;
}

// What a player can attend to: an alert is modal, so while one is shown only what is on it counts.
std::vector<ScreenElement> attendable() {
    // Reads the screen afresh on each call, so every find sees it as it is now.
    const auto elements = ScreenAutomation::describe();
    if (const auto* alert = withId(elements, kAlertId)) {
        auto onAlert = inside(elements, *alert);
        // The alert itself stays attendable along with its parts.
        onAlert.push_back(*alert);
        return onAlert;
    }
    return elements;
}

// The front-most element showing a matching text, one that takes touches first: a button's title label
// shows the button's text too, and the player means the button.
std::optional<ScreenElement> withText(const std::vector<ScreenElement>& elements,
                                      const std::function<bool(const std::string&)>& matches) {
    const ScreenElement* found = nullptr;
    for (const auto& element : elements) {
        if (!matches(element.text)) continue;
        // The first enabled match wins; a disabled match is returned only when no enabled one is
        // listed, so the caller sees it is there but cannot take taps.
        if (element.enabled) return element;
        if (!found) found = &element;
    }
    if (!found) return std::nullopt;
    return *found;
}

// Top to bottom, then left to right.
void sortByPlace(std::vector<ScreenElement>& elements) {
    std::stable_sort(elements.begin(), elements.end(), [](const ScreenElement& a, const ScreenElement& b) {
        // Elements whose tops lie within half a point share a row and go left to right; the stable
        // sort keeps listing order for equal places.
        if (std::abs(a.y - b.y) > 0.5) return a.y < b.y;
        return a.x < b.x;
    });
}

std::string number(double value) {
    char buffer[32];
    // Rounds to one decimal and drops trailing zeros: 12.34 prints as 12.3 and 100.0 as 100.
    std::snprintf(buffer, sizeof buffer, "%g", std::round(value * 10) / 10);
    return buffer;
}

std::string lineOf(const ScreenElement& element) {
    // Gives lines such as: button "OK" #form.confirm [10,20.5 100x44] disabled.
    std::string line = element.role;
    if (!element.text.empty()) line += " \"" + element.text + "\"";
    if (!element.id.empty()) line += " #" + element.id;
    line += " [" + number(element.x) + "," + number(element.y) + " " + number(element.width) + "x" +
            number(element.height) + "]";
    if (!element.enabled) line += " disabled";
    return line;
}

// Each element's parent: the first element listed after it whose frame holds it. The SDK lists a view's
// children before the view and what is in front before what is behind, so the first holder after an element
// is its nearest shown ancestor, rather than something behind it that happens to be larger.
std::vector<int> parentsOf(const std::vector<ScreenElement>& elements) {
    // -1 marks an element that no later element holds, a root of the drawn tree.
    std::vector<int> parents(elements.size(), -1);
    for (std::size_t child = 0; child < elements.size(); ++child) {
        for (std::size_t candidate = child + 1; candidate < elements.size(); ++candidate) {
            // Example: listed as label, button, panel, with the button holding the label and the
            // panel holding both, the label's parent is 1, the button's 2 and the panel's -1.
            if (holds(elements[candidate], elements[child])) {
                parents[child] = static_cast<int>(candidate);
                break;
            }
        }
    }
    return parents;
}

void drawTree(const std::vector<ScreenElement>& elements, const std::vector<int>& parents, int parent,
              int depth, std::ostringstream& out) {
    std::vector<int> children;
    // Children are found by scanning every element, so drawing costs the element count squared;
    // each level recurses one deeper.
    for (int i = 0; i < static_cast<int>(elements.size()); ++i) {
        if (parents[static_cast<std::size_t>(i)] == parent) children.push_back(i);
    }
    // The roots stay front-most first; inside an element its parts read top to bottom.
    if (parent >= 0) {
        std::stable_sort(children.begin(), children.end(), [&](int a, int b) {
            const auto& ea = elements[static_cast<std::size_t>(a)];
            const auto& eb = elements[static_cast<std::size_t>(b)];
            if (std::abs(ea.y - eb.y) > 0.5) return ea.y < eb.y;
            return ea.x < eb.x;
        });
    }
    for (int child : children) {
        // Two spaces of indent per level of nesting.
        out << std::string(static_cast<std::size_t>(depth) * 2, ' ')
            << lineOf(elements[static_cast<std::size_t>(child)]) << "\n";
        drawTree(elements, parents, child, depth + 1, out);
    }
}

std::string quoted(const std::vector<std::string>& texts) {
    std::string out;
    // {"A", "B"} becomes "A", "B" with each text quoted; an empty list gives an empty string.
    for (const auto& text : texts) out += (out.empty() ? "\"" : ", \"") + text + "\"";
    return out;
}

// Taps that miss (a panel still sliding in) are tried again after this much of the loop's time.
constexpr std::chrono::milliseconds kTapAgainAfter{250};

}  // namespace

std::string toString(Meaning meaning) {
    return lookOf(meaning).name;
}

PlayerFailure::PlayerFailure(const std::string& what, std::string screen)
    : std::runtime_error(what + "\nThe screen:\n" + screen), screen_(std::move(screen)) {}

Player::Player()
    : runUntil_([](const std::function<bool()>& condition, std::chrono::milliseconds limit) {
          // The default waits by pumping the real main loop; the other constructor lets a test
          // supply its own waiting.
          return MainLoop::runUntil(condition, limit);
      }) {}

Player::Player(RunUntil runUntil) : runUntil_(std::move(runUntil)) {}

bool Player::setLanguage(const std::string& language) {
    // An empty code goes back to all languages; an unknown code is refused and the current choice
    // stays.
    if (!language.empty() && !languageTable().contains(language)) return false;
    language_ = language;
    return true;
}

std::vector<std::string> Player::textsFor(Meaning meaning) const {
    std::vector<std::string> texts;
    const Dictionary& table = languageTable();
    if (!table.is_object()) return texts;
    auto addFrom = [&](const Dictionary& language) {
        // Each key's text is added once, in key order, so a text shared by two keys or two
        // languages appears once.
        for (const char* key : lookOf(meaning).keys) {
            if (!language.contains(key) || !language[key].is_string()) continue;
            std::string text = language[key].get<std::string>();
            if (std::find(texts.begin(), texts.end(), text) == texts.end()) texts.push_back(std::move(text));
        }
    };
    if (!language_.empty()) {
        if (table.contains(language_)) addFrom(table[language_]);
    } else {
        // With no language chosen, texts from every language in the table are accepted.
        for (const auto& [code, language] : table.items()) addFrom(language);
    }
    return texts;
}

std::string Player::textFor(Meaning meaning) const {
    const auto texts = textsFor(meaning);
    // Close, Back and MaintenanceNotice have no keys, so asking for their text always throws here.
    if (texts.empty())
        throw std::invalid_argument(toString(meaning) + " shows no text of the SDK's language table");
    return texts.front();
}

std::vector<std::string> Player::acceptedTexts(Meaning meaning) const {
    return textsFor(meaning);
}

std::optional<ScreenElement> Player::find(Meaning meaning) const {
    const auto elements = attendable();
    // Ids come first since the SDK's ids are unique on screen; texts are tried only when no id
    // matches.
    for (const char* id : lookOf(meaning).ids) {
        if (const auto* element = withId(elements, id)) return *element;
    }
    const auto texts = acceptedTexts(meaning);
    return withText(elements, [&](const std::string& shown) {
        return std::find(texts.begin(), texts.end(), shown) != texts.end();
    });
}

std::optional<ScreenElement> Player::findText(const std::string& text) const {
    // The whole text must match exactly; a partial match does not count.
    return withText(attendable(), [&](const std::string& shown) { return shown == text; });
}

namespace {

// Taps an element found by the player: by its id when it has one (the SDK's ids are unique on screen), else
// by its text.
bool tapElement(const ScreenElement& element) {
    // A disabled element is never tapped; the false return lets tap wait and try again.
    if (!element.enabled) return false;
    return element.id.empty() ? ScreenAutomation::tapText(element.text) : ScreenAutomation::tap(element.id);
}

}  // namespace

void Player::tap(Meaning meaning, std::chrono::milliseconds patience) {
    const std::string what =
        "tap " + toString(meaning) + " (id or text " + quoted(acceptedTexts(meaning)) + ")";
    // With a patience of 1000 ms, spent runs 0, 250, 500, 750, 1000, so there are at most five
    // rounds; each round waits up to the full patience for an enabled element.
    for (auto spent = std::chrono::milliseconds{0}; spent <= patience; spent += kTapAgainAfter) {
        const bool ready = runUntil_(
            [&] {
                auto element = find(meaning);
                return element && element->enabled;
            },
            patience);
        if (!ready) break;
        // Found again because the screen may have changed since the wait.
        if (auto element = find(meaning); element && tapElement(*element)) return;
        // A condition that never holds just pumps the loop for kTapAgainAfter, giving a sliding
        // panel time to settle before the next round.
        runUntil_([] { return false; }, kTapAgainAfter);
    }
    // Reached when no enabled element showed within a wait or every tap in the allowed rounds
    // missed.
    fail("could not " + what + ": not shown, disabled or covered");
}

void Player::tapText(const std::string& text, std::chrono::milliseconds patience) {
    for (auto spent = std::chrono::milliseconds{0}; spent <= patience; spent += kTapAgainAfter) {
        const bool ready = runUntil_(
            [&] {
                auto element = findText(text);
                return element && element->enabled;
            },
            patience);
        if (!ready) break;
        if (auto element = findText(text); element && tapElement(*element)) return;
        runUntil_([] { return false; }, kTapAgainAfter);
    }
    fail("could not tap the text \"" + text + "\": not shown, disabled or covered");
}

void Player::type(Meaning field, const std::string& utf8, std::chrono::milliseconds patience) {
    // The field is tapped first so that it takes the typed text; a failed tap throws before
    // anything is typed.
    tap(field, patience);
    if (!ScreenAutomation::typeText(utf8))
        fail("typing into " + toString(field) + ": no field took the text");
}

ScreenElement Player::waitFor(Meaning meaning, std::chrono::milliseconds limit) {
    std::optional<ScreenElement> found;
    runUntil_(
        [&] {
            found = find(meaning);
            return found.has_value();
        },
        limit);
    // One more look after the wait, since the limit may end the loop between the last check and
    // the element showing.
    if (!found) found = find(meaning);
    if (!found)
        fail(toString(meaning) + " (id or text " + quoted(acceptedTexts(meaning)) + ") was not shown");
    return *found;
}

ScreenElement Player::waitForText(const std::string& text, std::chrono::milliseconds limit) {
    std::optional<ScreenElement> found;
    runUntil_(
        [&] {
            found = findText(text);
            return found.has_value();
        },
        limit);
    if (!found) found = findText(text);
    if (!found) fail("the text \"" + text + "\" was not shown");
    return *found;
}

void Player::waitUntilGone(Meaning meaning, std::chrono::milliseconds limit) {
    runUntil_([&] { return !isShown(meaning); }, limit);
    // Checked again after the wait, so a late disappearance still passes.
    if (isShown(meaning)) fail(toString(meaning) + " was still shown");
}

Toast Player::waitForToast(std::chrono::milliseconds limit) {
    std::vector<Toast> shown;
    runUntil_(
        [&] {
            shown = toasts();
            return !shown.empty();
        },
        limit);
    if (shown.empty()) shown = toasts();
    if (shown.empty()) fail("no toast was shown");
    return shown.front();
}

void Player::waitUntil(const std::function<bool()>& condition, const std::string& what,
                       std::chrono::milliseconds limit) {
    // The condition gets a last check after the limit, as in the other waits.
    if (!runUntil_(condition, limit) && !condition()) fail("waited in vain for " + what);
}

std::string Player::title() const {
    const auto elements = ScreenAutomation::describe();
    // On an alert the title is its topmost label, read top to bottom then left to right; otherwise
    // it is the panel's title element, else empty.
    if (const auto* alert = withId(elements, kAlertId)) {
        auto parts = inside(elements, *alert);
        sortByPlace(parts);
        for (const auto& part : parts) {
            if (part.role == "label" && !part.text.empty()) return part.text;
        }
    }
    if (const auto* title = withId(elements, kPanelTitleId)) return title->text;
    return {};
}

std::vector<std::string> Player::texts() const {
    std::vector<std::string> out;
    // Unlike find, this reads the whole screen, including what an alert covers.
    for (const auto& element : ScreenAutomation::describe()) {
        if (!element.text.empty()) out.push_back(element.text);
    }
    return out;
}

std::vector<Toast> Player::toasts() const {
    const auto elements = ScreenAutomation::describe();
    std::vector<Toast> out;
    for (const auto& banner : elements) {
        if (banner.id != kToastId) continue;
        const auto parts = inside(elements, banner);
        Toast toast;
        for (const auto& part : parts) {
            if (part.id == kToastTitleId) toast.title = part.text;
            if (part.id == kToastMessageId) toast.message = part.text;
        }
        // A banner with neither title nor message text is left out.
        if (toast.title.empty() && toast.message.empty()) continue;
        out.push_back(std::move(toast));
    }
    return out;
}

std::optional<std::string> Player::textOf(Meaning meaning) const {
    auto element = find(meaning);
    if (!element) return std::nullopt;
    return element->text;
}

std::string Player::picture() {
    const auto elements = ScreenAutomation::describe();
    // An empty screen still yields a line, so failure messages always carry a picture.
    if (elements.empty()) return "(nothing shown)\n";
    std::ostringstream out;
    drawTree(elements, parentsOf(elements), -1, 0, out);
    return out.str();
}

bool Player::drawPNG(const std::string& path) {
    const OverlayFrame frame = Overlay::update();
    // No frame, or a frame with no size, gives false without touching the file.
    if (!frame.pixels || frame.width <= 0 || frame.height <= 0) return false;
    return player::writePNG(path, frame.pixels, frame.width, frame.height, frame.stride);
}

void Player::fail(const std::string& what) const {
    // Every failure carries the drawn screen both in its message and in the exception.
    throw PlayerFailure(what, picture());
}

}  // namespace corvane::testing
