/*
 * Drives the game's screen for the tour. It builds the key window and root controller, runs the
 * main run loop until a step's condition holds, and turns what newly appears (toasts, in-app page
 * addresses, the SDK's top panel and attribution journal entries) into transcript lines. Each
 * source is a shared, growing list read through its own cursor (toastsSeen_, pagesSeen_,
 * eventsSeen_), so each item is reported once. The constructor and showGameScreen start those
 * cursors at the lists' current lengths, which skips earlier entries. Taps and typing go through
 * the UI driver by accessibility identifier, and most of them are followed by a settle so the
 * screen has updated before it is read.
 */
#include "game/player.h"

#include "game/transcript.h"

#include "platform/foundation/run_loop.h"
#include "platform/foundation/values.h"
#include "platform/net/url_session.h"
#include "platform/services/attribution_kit.h"
#include "platform/uikit/application.h"
#include "platform/uikit/label.h"
#include "platform/uikit/navigation_controller.h"
#include "platform/uikit/safari_view_controller.h"
#include "platform/uikit/text_field.h"
#include "platform/uikit/toast_view.h"
#include "platform/uikit/ui_driver.h"
#include "platform/uikit/window.h"

#include <vector>

namespace demo {

namespace {

namespace driver = uikit::driver;

// Any style other than Success or Error reads as "message".
std::string styleName(uikit::ToastStyle style) {
    switch (style) {
        case uikit::ToastStyle::Success:
            return "success";
        case uikit::ToastStyle::Error:
            return "error";
        default:
            return "message";
    }
}

// The texts a panel shows, front to back as laid out: its title and the entries the player can tap.
void collectTexts(const uikit::View& view, std::vector<std::string>& labels,
                  std::vector<std::string>& buttons) {
    // A hidden view contributes nothing, and neither does anything beneath it.
    if (!driver::isVisible(view)) return;
    // A button is one entry: its text, or its accessibility label when it has no text. Its
    // subviews are not searched.
    if (auto button = dynamic_cast<const uikit::Button*>(&view)) {
        auto text = driver::textOf(*button);
        if (text.empty()) text = button->accessibilityLabel();
        if (!text.empty()) buttons.push_back(text);
        return;
    }
    // A label's text is taken, and its subviews are still walked below.
    if (dynamic_cast<const uikit::Label*>(&view)) {
        if (auto text = driver::textOf(view); !text.empty()) labels.push_back(text);
    }
    for (const auto& child : view.subviews()) collectTexts(*child, labels, buttons);
}

// Each token's SDK event name, from the configuration the game received at initialisation: the attribution
// service only sees tokens.
nlohmann::ordered_json eventNamesByToken(const nlohmann::ordered_json& configuration) {
    nlohmann::ordered_json names = nlohmann::ordered_json::object();
    // Inverts the configuration's adjust.event mapping of name to token into token to name.
    // Entries whose token has no non-empty text are dropped, and when two names share a token the
    // later one wins.
    const auto& mapping = platform::path(configuration, {"adjust", "event"});
    if (mapping.is_object()) {
        for (const auto& [name, token] : mapping.items()) {
            if (auto text = platform::nonEmptyText(token)) names[*text] = name;
        }
    }
    return names;
}

std::string nameOfToken(const nlohmann::ordered_json& names, const std::string& token) {
    // An unknown token gives an empty name.
    return platform::nonEmptyText(platform::field(names, token)).value_or("");
}

}  // namespace

Player::Player(std::string server, double stepTimeout)
    : server_(std::move(server)), stepTimeout_(stepTimeout) {
    // Toasts shown before this player existed are never reported.
    toastsSeen_ = uikit::ToastView::shownToasts().size();
    // pagesWaited_ starts at the same length, so waitForPage waits for a page opened after
    // construction.
    pagesSeen_ = pagesWaited_ = uikit::SafariViewController::shownURLs().size();
}

void Player::showGameScreen() {
    window_ = std::make_shared<uikit::Window>();
    root_ = std::make_shared<uikit::ViewController>();
    window_->setRootViewController(root_);
    window_->makeKeyAndVisible();
    driver::settle(platform::seconds(2));
    // Attribution events sent before the game screen appeared are left out of
    // reportAttributionEvents.
    eventsSeen_ = platform::AttributionKit::journal().size();
}

bool Player::waitFor(const std::function<bool()>& done) {
    // The screen is read on every check, so toasts and panels enter the transcript as they appear,
    // not only once the step ends.
    bool finished = platform::RunLoop::main().runUntil(
        [&] {
            lookAtScreen();
            return done();
        },
        platform::seconds(stepTimeout_));
    // After the condition holds or the time runs out, a settle and one more look catch what the
    // last change put on screen. The answer is still whether the condition held in time.
    driver::settle(platform::seconds(2));
    lookAtScreen();
    return finished;
}

void Player::lookAtScreen() {
    const auto& toasts = uikit::ToastView::shownToasts();
    // Advances the cursor over toasts not yet reported; the same pattern is used for pages below.
    for (; toastsSeen_ < toasts.size(); ++toastsSeen_) {
        record("toast",
               {{"style", styleName(toasts[toastsSeen_].style)}, {"message", toasts[toastsSeen_].message}});
    }
    const auto& pages = uikit::SafariViewController::shownURLs();
    for (; pagesSeen_ < pages.size(); ++pagesSeen_) record("page", {{"url", pages[pagesSeen_]}});
    auto panel = topPanel();
    // A panel is reported once, when it is first on top with its view loaded; one not yet loaded
    // is reported on a later look. panelSeen_ is weak, so it does not keep a dismissed panel
    // alive.
    if (panel && panel != panelSeen_.lock() && panel->isViewLoaded()) {
        panelSeen_ = panel;
        std::vector<std::string> labels, buttons;
        collectTexts(*panel->view(), labels, buttons);
        record("panel",
               {{"title", labels.empty() ? "" : labels.front()}, {"texts", labels}, {"entries", buttons}});
    }
}

void Player::reportAttributionEvents(const nlohmann::ordered_json& configuration) {
    const auto names = eventNamesByToken(configuration);
    const auto journal = platform::AttributionKit::journal();
    for (; eventsSeen_ < journal.size(); ++eventsSeen_) {
        const auto& entry = journal[eventsSeen_];
        std::string token = platform::textForm(platform::field(entry, "event"));
        Fields fields = {{"name", nameOfToken(names, token)}, {"token", token}};
        // Revenue and currency are added only when the entry has a numeric revenue.
        if (auto revenue = platform::doubleValue(platform::field(entry, "revenue"))) {
            fields["revenue"] = *revenue;
            fields["currency"] = platform::textForm(platform::field(entry, "currency"));
        }
        record("event", std::move(fields));
    }
}

std::size_t Player::attributionEventCount() const {
    return platform::AttributionKit::journal().size();
}

// Unlike reportAttributionEvents, this leaves eventsSeen_ alone. Pass a count taken from
// attributionEventCount before a step to get the names that step sent; unknown tokens appear as
// empty strings.
std::vector<std::string> Player::attributionEventNames(const nlohmann::ordered_json& configuration,
                                                       std::size_t from) const {
    const auto names = eventNamesByToken(configuration);
    const auto journal = platform::AttributionKit::journal();
    std::vector<std::string> found;
    for (std::size_t i = from; i < journal.size(); ++i) {
        found.push_back(nameOfToken(names, platform::textForm(platform::field(journal[i], "event"))));
    }
    return found;
}

std::shared_ptr<uikit::ViewController> Player::topPanel() {
    // The SDK presents its panels as one navigation stack held by the game's root controller.
    for (const auto& child :
         root_ ? root_->childViewControllers() : decltype(root_->childViewControllers()){}) {
        // The first navigation child with a top controller wins. Without a root controller (before
        // showGameScreen) the loop sees an empty list and the answer is null.
        if (auto stack = std::dynamic_pointer_cast<uikit::NavigationController>(child)) {
            if (auto top = stack->topViewController()) return top;
        }
    }
    return nullptr;
}

bool Player::panelIsShown() {
    return topPanel() != nullptr;
}

std::string Player::panelTitle() {
    auto panel = topPanel();
    // Empty when no panel is shown or its view is not loaded yet.
    if (!panel || !panel->isViewLoaded()) return "";
    std::vector<std::string> labels, buttons;
    collectTexts(*panel->view(), labels, buttons);
    return labels.empty() ? "" : labels.front();
}

bool Player::tapEntry(const std::string& id) {
    auto view = driver::findByAccessibilityId(id);
    // The transcript names the entry as the player reads it, in the panel's language.
    const std::string title = view ? view->accessibilityLabel() : std::string();
    // The line is written before the tap, even when no entry was found; e.g. "taps Guest
    // (menu.guest)", or just the id when the entry has no label.
    record("player", {{"text", "taps " + (title.empty() ? id : title + " (" + id + ")")}});
    bool tapped = view && driver::tap(*view);
    driver::settle(platform::seconds(2));
    lookAtScreen();
    return tapped;
}

bool Player::shows(const std::string& id) {
    return driver::findByAccessibilityId(id) != nullptr;
}

// Unlike tapEntry, nothing is recorded and the screen is not read afterwards.
bool Player::tapControl(const std::string& id) {
    auto view = driver::findByAccessibilityId(id);
    bool tapped = view && driver::tap(*view);
    driver::settle(platform::seconds(2));
    return tapped;
}

bool Player::typeInto(const std::string& id, const std::string& text) {
    // Only the identifier is recorded, never the typed text.
    record("player", {{"text", "types into " + id}});
    auto field = std::dynamic_pointer_cast<uikit::TextField>(driver::findByAccessibilityId(id));
    return field && driver::typeInto(*field, text);
}

bool Player::alertShown() {
    return driver::visibleAlert() != nullptr;
}

void Player::pause(double seconds) {
    // The condition is never true, so the run loop runs for the full time.
    platform::RunLoop::main().runUntil([] { return false; }, platform::seconds(seconds));
}

std::string Player::confirmAlert() {
    auto alert = driver::visibleAlert();
    if (!alert || alert->actions().empty()) return "";
    // The question is the alert's attributed message when it has one, else its title.
    const std::string question =
        alert->attributedMessage() ? alert->attributedMessage()->string() : alert->title();
    record("player", {{"text", "is asked: " + question + "; taps " + alert->actions().front()->title()}});
    // The first action is always the one tapped.
    alert->tapAction(alert->actions().front()->title());
    driver::settle(platform::seconds(2));
    return question;
}

std::optional<std::string> Player::waitForPage() {
    const auto& pages = uikit::SafariViewController::shownURLs();
    // Waits for the list to grow past pagesWaited_, then moves pagesWaited_ to its full length and
    // returns the newest page. If two pages opened during one wait, only the last is returned.
    if (!waitFor([&] { return pages.size() > pagesWaited_; })) return std::nullopt;
    pagesWaited_ = pages.size();
    return pages.back();
}

bool Player::closePage() {
    record("player", {{"text", "taps Done"}});
    bool tapped = driver::tapButton("Done");
    driver::settle(platform::seconds(2));
    return tapped;
}

std::optional<std::string> Player::readCode(const std::string& address) {
    platform::net::URLRequest request;
    // The address is appended to the query as it is, without escaping.
    request.url = server_ + "/dev/codes/latest?username=" + address;
    // The answer lives in shared storage captured by the callback, so a reply that arrives after
    // waitFor timed out still writes into valid memory. It is stored on the main queue, where the
    // run-loop check reads it.
    auto answer = std::make_shared<std::optional<platform::net::URLResult>>();
    platform::net::URLSession::shared().dataTask(request, [answer](const platform::net::URLResult& result) {
        platform::dispatchAsyncMain([answer, result] { *answer = result; });
    });
    if (!waitFor([&] { return answer->has_value(); })) return std::nullopt;
    const auto& result = **answer;
    // A missing body or response, or any status but 200, gives no code; so do unparseable JSON and
    // a missing or empty "code".
    if (!result.data || !result.response || result.response->statusCode != 200) return std::nullopt;
    auto parsed = platform::parseJSON(*result.data);
    return parsed ? platform::nonEmptyText(platform::field(*parsed, "code")) : std::nullopt;
}

}  // namespace demo
