// SDKEntry: the first object of Corvane a game touches. The game's application delegate calls it at launch
// and when the app is asked to open a URL, and the game calls initSDK once with its ids and the activation
// address. Everything after initialisation goes through the game-facing manager.
//
// All calls are made on the main thread; handlers are called later on the main thread. A call made on another
// thread is refused with a log line (corvane::ErrorCode::WrongThread), and initSDK's handler still hears it
// on the main thread.
#pragma once

#include "Corvane/Dictionary.h"
#include "Corvane/Error.h"
#include "Corvane/Export.h"

#include <any>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>

namespace corvane {

// initSDK's handler: the configuration dictionary (empty when activation failed), whether it has an entry,
// and why it failed (code None on success). A handler taking only the first two is accepted as well.
class InitHandler {
  public:
    using Call = std::function<void(const Dictionary& config, bool success, const Error& error)>;

    InitHandler() = default;
    InitHandler(std::nullptr_t) {}
    template <class F,
              std::enable_if_t<std::is_invocable_v<F&, const Dictionary&, bool, const Error&>, int> = 0>
    InitHandler(F handler) : call_(std::move(handler)) {}
    template <class F, std::enable_if_t<!std::is_invocable_v<F&, const Dictionary&, bool, const Error&> &&
                                            std::is_invocable_v<F&, const Dictionary&, bool>,
                                        int> = 0>
    InitHandler(F handler)
        : call_([handler = std::move(handler)](const Dictionary& config, bool success, const Error&) mutable {
              handler(config, success);
          }) {}

    explicit operator bool() const { return static_cast<bool>(call_); }
    void operator()(const Dictionary& config, bool success, const Error& error) const {
        if (call_) call_(config, success, error);
    }

  private:
    Call call_;
};

class CORVANE_API SDKEntry {
  public:
    using InitHandler = corvane::InitHandler;

    static SDKEntry& shared();

    // Set before initSDK if at all; copied into the SDK's context by initSDK.
    bool isPortrait = false;

    // From the did-finish-launching callback, before anything else. `application` is the app object.
    void appDidLaunch(const std::any& application, const Dictionary& launchOptions,
                      const std::string& adjustToken);

    // From the open-URL callback; the game returns the answer to the system.
    bool handleOpenURL(const std::any& application, const std::string& url, const Dictionary& options);

    // Once, after appDidLaunch: stores the ids and starts activation and the country list. The handler is
    // called once. An activation address that is not an http:// or https:// URL is refused at once (nothing
    // is stored or sent; ActivationAddressMissing or ActivationAddressInvalid with the reason in its detail).
    // When activation fails after its retries, the error says why (CannotConnect for a closed port,
    // ServerRefused with the server's message, ...). Calls to the manager before an accepted initSDK fail
    // with NotInitialized; the SDK never falls back to its built-in development address once the game gave
    // one.
    //
    // Transport security: every server address but a loopback one must be https://, and its certificate is
    // verified in full (authority, host name, dates; a refusal is CertificateRejected with the reason). A
    // development or QA server with its own certificate authority (the sandbox server's --tls) is trusted
    // through the app's Info.plist: the dictionary "CorvaneSettings", key "TrustedAuthority", the path of the
    // authority's PEM certificate or the name of that file inside the app bundle.
    void initSDK(const std::string& customerId, const std::string& gameId, const std::string& loginUrl,
                 InitHandler handler);

    // Refreshes the stored account's session silently; the game is not told the outcome. Before an accepted
    // initSDK it does nothing but log.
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
