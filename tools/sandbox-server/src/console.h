// The web console at /console: what the server holds (accounts and their bindings, orders and their credits,
// the delivery notices to the game server and their attempts, the latest verification codes) and what a QA
// lead changes (the fault switches, the maintenance notice and its countdown, the game popup, the
// customer-service and privacy addresses), as server-rendered pages with plain forms and no script. Off
// unless a console password is set; then open to every client, the password being the protection: a log-in
// opens a session (cookie), every form that changes something is a POST that carries the session's own token,
// and wrong passwords are limited per client address.
#pragma once

#include "code_outbox.h"
#include "config.h"
#include "console_auth.h"
#include "faults.h"
#include "store.h"

#include <httplib.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sandbox {

// What the console reads and changes, lent by the server.
struct ConsoleServices {
    Store& store;
    FaultBook& faults;
    CodeOutbox& outbox;
    std::vector<std::string> endpoints;  // the endpoints a fault may be set on
    std::function<std::shared_ptr<const Config>()> config;
    // Merges a JSON merge patch into the configuration; false (and why) when the result is refused.
    std::function<bool(const Json& patch, std::string* error)> patchConfig;
    std::function<int64_t()> now;  // the server's clock, seconds
    // Sends a delivery notice again (same delivery id) and wakes the sender; false for an unknown notice or
    // one in flight.
    std::function<bool(const std::string& deliveryId)> resendDelivery;
    std::function<void(const std::string&)> log;
    std::function<bool()> overTls;  // whether pages are served over TLS: the cookie is then marked Secure
    // The password given to the server itself (ServerOptions, the command line); it takes the place of the
    // settings' one.
    std::optional<ConsolePassword> password;
};

class Console {
  public:
    static constexpr const char* kCookie = "corvane_console";
    static constexpr int kListLimit = 100;

    explicit Console(ConsoleServices services);

    // Answers every request under /console.
    void serve(const httplib::Request& req, httplib::Response& res);
    // The password in force: the server's own, else the settings'; nothing when the console is off.
    std::optional<ConsolePassword> password() const;

  private:
    struct Page;
    void serveLogin(const httplib::Request& req, httplib::Response& res);
    void serveLogout(const httplib::Request& req, httplib::Response& res, const std::string& token);
    void serveResend(const httplib::Request& req, httplib::Response& res, const ConsoleSession& session);
    void serveFaultChange(const httplib::Request& req, httplib::Response& res, const ConsoleSession& session);
    void serveSettingsChange(const httplib::Request& req, httplib::Response& res,
                             const ConsoleSession& session);
    void answerPage(httplib::Response& res, const Page& page, const ConsoleSession& session);

    ConsoleServices services_;
    ConsoleSessions sessions_;
    LoginThrottle throttle_;
};

}  // namespace sandbox
