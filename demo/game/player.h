// The demo's player and screen: the game's key window, waiting on the main run loop for what the SDK does,
// and reading what appears (toasts, SDK panels with their titles and entries, in-app pages, attribution
// events) into the transcript. It knows the SDK only by what shows on screen; the mailbox of the sandbox
// server's development endpoint stands in for the player's e-mail.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace uikit {
class ViewController;
class Window;
}  // namespace uikit

namespace demo {

class Player {
  public:
    Player(std::string server, double stepTimeout);

    // The game's own screen: a key window with the game's root view controller, over which the SDK shows
    // itself.
    void showGameScreen();

    // Runs the main run loop (real time: the demo talks to a real server) until `done`, reading the screen as
    // it goes; false when the step's time ran out.
    bool waitFor(const std::function<bool()>& done);

    // Reports what newly appeared on screen.
    void lookAtScreen();
    void reportAttributionEvents(const nlohmann::ordered_json& configuration);
    // How many events the attribution service has received so far, and the SDK event names (by the
    // configuration's mapping of names to tokens) of those received from index `from` on.
    std::size_t attributionEventCount() const;
    std::vector<std::string> attributionEventNames(const nlohmann::ordered_json& configuration,
                                                   std::size_t from) const;

    bool panelIsShown();
    // The title of the SDK panel on top (empty when none is shown).
    std::string panelTitle();

    // Taps the SDK panel entry with this accessibility identifier ("menu.guest", "menu.email", ...): the
    // player finds an entry by what it does, whatever language its title is in. False when nothing took the
    // touch.
    bool tapEntry(const std::string& id);
    // True while a view with this accessibility identifier is on screen.
    bool shows(const std::string& id);
    // Taps the control with this accessibility identifier (the forms' fields and buttons).
    bool tapControl(const std::string& id);
    // Types into the field with this accessibility identifier.
    bool typeInto(const std::string& id, const std::string& text);
    bool alertShown();
    // Lets the run loop run for a while (real time).
    void pause(double seconds);
    // Confirms the alert the SDK shows, if one is up; answers the alert's question (empty when there was
    // none).
    std::string confirmAlert();

    // The address of the next in-app page that opens.
    std::optional<std::string> waitForPage();
    // Taps "Done" on the in-app page.
    bool closePage();

    // The newest verification code sent to the address, read from the mailbox.
    std::optional<std::string> readCode(const std::string& address);

  private:
    std::shared_ptr<uikit::ViewController> topPanel();

    std::string server_;
    double stepTimeout_;
    std::shared_ptr<uikit::Window> window_;
    std::shared_ptr<uikit::ViewController> root_;
    std::size_t toastsSeen_ = 0;
    std::size_t pagesSeen_ = 0;
    std::size_t pagesWaited_ = 0;
    std::size_t eventsSeen_ = 0;
    std::weak_ptr<uikit::ViewController> panelSeen_;
};

}  // namespace demo
