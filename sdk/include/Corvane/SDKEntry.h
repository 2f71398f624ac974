// SDKEntry: the first object of Corvane a game touches. The game's application delegate calls it at launch
// and when the app is asked to open a URL, and the game calls initSDK once with its ids and the activation
// address. Everything after initialisation goes through the game-facing manager.
//
// All calls are made on the main thread; handlers are called later on the main thread.
#pragma once

#include "Corvane/Dictionary.h"
#include "Corvane/Export.h"

#include <any>
#include <functional>
#include <string>

namespace corvane {

class CORVANE_API SDKEntry {
  public:
    // The configuration dictionary (empty when activation finally failed) and whether it has an entry.
    using InitHandler = std::function<void(const Dictionary& config, bool success)>;

    static SDKEntry& shared();

    // Set before initSDK if at all; copied into the SDK's context by initSDK.
    bool isPortrait = false;

    // From the did-finish-launching callback, before anything else. `application` is the app object.
    void appDidLaunch(const std::any& application, const Dictionary& launchOptions,
                      const std::string& adjustToken);

    // From the open-URL callback; the game returns the answer to the system.
    bool handleOpenURL(const std::any& application, const std::string& url, const Dictionary& options);

    // Once, after appDidLaunch: stores the ids and starts activation and the country list.
    void initSDK(const std::string& customerId, const std::string& gameId, const std::string& loginUrl,
                 InitHandler handler);

    // Refreshes the stored account's session silently; the game is not told the outcome.
    void reloginIfNeeded(const std::any& unused = {});

    // The game's own checkpoints: one system-log line each.
    void initLog();
    void startLog();
    void chooseRoleLog();

    SDKEntry(const SDKEntry&) = delete;
    SDKEntry& operator=(const SDKEntry&) = delete;

  private:
    SDKEntry() = default;
};

}  // namespace corvane
