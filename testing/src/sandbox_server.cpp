// The kit's sandbox server: sandbox::Server with its data in a fresh folder of its own, its request lines
// kept for the test rather than written to standard error, and its readback in the kit's types.
#include "Corvane/Testing/SandboxServer.h"

#include "sandbox/server.h"

#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace corvane::testing {

namespace {

// Makes a new, uniquely named folder under the system's temporary directory: mkdtemp fills in the
// trailing XXXXXX in place and creates the folder, and a failure throws.
std::string freshDataFolder() {
    std::string pattern = (fs::temp_directory_path() / "corvane-sandbox-XXXXXX").string();
    const char* made = mkdtemp(pattern.data());
    if (!made) throw std::runtime_error("SandboxServer: cannot make a temporary folder in " + pattern);
    return made;
}

}  // namespace

struct SandboxServer::Impl {
    std::string dataFolder = freshDataFolder();
    // The settings document the next start reads (a file in the data folder, so a restart keeps it): the
    // server's defaults with every patch merged in.
    nlohmann::json settings;
    // The port the next start asks for; zero until a start or choosePort sets it, after which each
    // restart asks for the same port again.
    int port = 0;
    std::unique_ptr<sandbox::Server> server;

    // Faults scripted while the server is stopped, for its next start; the server clock's total offset.
    std::vector<std::function<void(sandbox::Server&)>> pending;
    std::chrono::seconds clockOffset{0};

    // Guards log, which the server's log sink appends to through keep and which requestLog copies.
    mutable std::mutex logMutex;
    std::vector<std::string> log;

    Impl() {
        // A throwaway server object supplies the default settings, so settings starts as a
        // complete document that patches merge into.
        sandbox::Server defaults;
        settings = nlohmann::json::parse(defaults.configJson());
    }

    ~Impl() {
        // The server is destroyed before its data folder is removed; errors from the removal are
        // ignored through the error code.
        server.reset();
        std::error_code ec;
        fs::remove_all(dataFolder, ec);
    }

    std::string settingsPath() const { return dataFolder + "/settings.json"; }

    void keep(const std::string& line) {
        std::lock_guard lock(logMutex);
        log.push_back(line);
    }

    bool running() const { return server && server->running(); }

    // A new server object on the same data folder and settings, as a restarted process would open them.
    bool startServer() {
        // Restarting reads the old server's settings back first, so changes made to it while it
        // ran survive into the file the new object opens.
        if (server) {
            settings = nlohmann::json::parse(server->configJson());
            server->stop();
        }
        std::ofstream(settingsPath(), std::ios::trunc) << settings.dump(2);
        sandbox::ServerOptions options;
        options.dataDir = dataFolder;
        options.configPath = settingsPath();
        options.port = port;
        options.logSink = [this](const std::string& line) { keep(line); };
        server = std::make_unique<sandbox::Server>(options);
        // A new object's clock starts without the offset, so it gets the whole total, then the
        // faults scripted while stopped, all before it starts serving.
        server->advanceTime(clockOffset);
        for (auto& script : pending) script(*server);
        pending.clear();
        if (!server->start()) return false;
        // Takes the port the server reports, which later restarts then ask for again.
        port = server->port();
        return true;
    }

    void script(std::function<void(sandbox::Server&)> change) {
        // A running server takes the change at once; a stopped or absent one gets it at the next
        // startServer, in the order scripted.
        if (running()) {
            change(*server);
        } else {
            pending.push_back(std::move(change));
        }
    }

    bool applySettings(bool replace, const std::string& text) {
        // While running, the server itself validates the text, and any refusal reason lands in the
        // request log.
        if (running()) {
            std::string error;
            const bool ok =
                replace ? server->setConfigJson(text, &error) : server->patchConfigJson(text, &error);
            if (!ok) keep("settings refused: " + error);
            return ok;
        }
        nlohmann::json given = nlohmann::json::parse(text, nullptr, false);
        if (!given.is_object()) {
            keep("settings refused: not a JSON object");
            return false;
        }
        // A stopped server object may hold changes made while it ran, so its settings are read
        // back before the patch; a patch follows JSON merge-patch rules, where a null value
        // removes a key, so {"a":null} drops a; the object is then dropped so startServer does not
        // read its old settings back over these.
        if (server) settings = nlohmann::json::parse(server->configJson());
        if (replace) {
            settings = given;
        } else {
            settings.merge_patch(given);
        }
        // A stopped server takes them at its next start.
        if (server) server.reset();
        return true;
    }
};

SandboxServer::SandboxServer(const std::string& settings) : impl_(new Impl) {
    // A constructor that throws never runs the destructor, so impl_ is deleted here by hand.
    if (!settings.empty() && !impl_->applySettings(false, settings)) {
        delete impl_;
        throw std::invalid_argument("SandboxServer: the settings are no JSON object");
    }
}

SandboxServer::~SandboxServer() {
    delete impl_;
}

bool SandboxServer::start(int port) {
    // Starting a running server does nothing and reports success; a nonzero port replaces the
    // remembered one.
    if (impl_->running()) return true;
    if (port != 0) impl_->port = port;
    return impl_->startServer();
}

int SandboxServer::choosePort() {
    if (impl_->running()) return impl_->port;
    // The system's choice of a free port: bound and released at once (SO_REUSEADDR lets the server take it).
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Binding to port 0 on loopback lets the system pick a free port, read back with getsockname;
    // if the socket cannot be made this returns 0, and if binding fails the previous port stays.
    if (fd < 0) return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        impl_->port = ntohs(address.sin_port);
    }
    ::close(fd);
    return impl_->port;
}

void SandboxServer::stop() {
    // Stops serving but keeps the object, so accounts, orders and requests stay readable until the
    // next start or settings change.
    if (impl_->server) impl_->server->stop();
}

bool SandboxServer::restart() {
    // Opens a new object on the same folder whether or not the server is running, unlike start.
    return impl_->startServer();
}

bool SandboxServer::running() const {
    return impl_->running();
}

int SandboxServer::port() const {
    return impl_->port;
}

std::string SandboxServer::url() const {
    return "http://127.0.0.1:" + std::to_string(impl_->port);
}

const std::string& SandboxServer::dataFolder() const {
    return impl_->dataFolder;
}

bool SandboxServer::patchSettings(const std::string& patch) {
    return impl_->applySettings(false, patch);
}

bool SandboxServer::replaceSettings(const std::string& settings) {
    return impl_->applySettings(true, settings);
}

std::string SandboxServer::settings() const {
    // Once a server object exists, its own settings are the current ones, running or not.
    return impl_->server ? impl_->server->configJson() : impl_->settings.dump(2);
}

std::optional<std::string> SandboxServer::latestCode(const std::string& address) const {
    return impl_->server ? impl_->server->latestCode(address) : std::nullopt;
}

void SandboxServer::refuseNext(const std::string& endpoint, int count, int code, const std::string& message) {
    impl_->script([=](sandbox::Server& server) { server.failNext(endpoint, count, code, message); });
}

void SandboxServer::dropBeforeWriteNext(const std::string& endpoint, int count) {
    impl_->script([=](sandbox::Server& server) { server.closeNext(endpoint, count); });
}

void SandboxServer::dropAfterWriteNext(const std::string& endpoint, int count) {
    impl_->script([=](sandbox::Server& server) { server.closeAfterNext(endpoint, count); });
}

void SandboxServer::resetNext(const std::string& endpoint, int count) {
    impl_->script([=](sandbox::Server& server) { server.resetNext(endpoint, count); });
}

void SandboxServer::htmlErrorNext(const std::string& endpoint, int count, int status) {
    impl_->script([=](sandbox::Server& server) { server.htmlErrorNext(endpoint, count, status); });
}

void SandboxServer::httpStatusNext(const std::string& endpoint, int count, int status) {
    impl_->script([=](sandbox::Server& server) { server.httpStatusNext(endpoint, count, status); });
}

void SandboxServer::slowNext(const std::string& endpoint, int count, std::chrono::milliseconds delay) {
    impl_->script([=](sandbox::Server& server) { server.delayNext(endpoint, count, delay); });
}

void SandboxServer::timeOutNext(const std::string& endpoint, int count,
                                std::chrono::milliseconds requestTimeout, std::chrono::milliseconds beyond) {
    // A time-out is a delay past the client's request timeout: 10000 ms plus 500 ms beyond gives a
    // 10500 ms delay.
    impl_->script(
        [=](sandbox::Server& server) { server.delayNext(endpoint, count, requestTimeout + beyond); });
}

void SandboxServer::truncateNext(const std::string& endpoint, int count) {
    impl_->script([=](sandbox::Server& server) { server.truncateNext(endpoint, count); });
}

void SandboxServer::garbageNext(const std::string& endpoint, int count) {
    impl_->script([=](sandbox::Server& server) { server.garbageNext(endpoint, count); });
}

void SandboxServer::answerNext(const std::string& endpoint, int count, const std::string& body) {
    impl_->script([=](sandbox::Server& server) { server.answerNext(endpoint, count, body); });
}

void SandboxServer::clearFaults() {
    // Drops the faults still queued for the next start as well as those the live object holds.
    impl_->pending.clear();
    if (impl_->server) impl_->server->clearFaults();
}

void SandboxServer::advanceTime(std::chrono::seconds by) {
    // The total is kept so that each restarted object gets the same offset; the live object moves
    // only by the new step.
    impl_->clockOffset += by;
    if (impl_->server) impl_->server->advanceTime(by);
}

void SandboxServer::revokeSessions(const std::string& uid) {
    impl_->script([=](sandbox::Server& server) { server.revokeSessions(uid); });
}

std::vector<ServerAccount> SandboxServer::accounts() const {
    std::vector<ServerAccount> list;
    // Empty while there is no server object, as after a settings change on a stopped server.
    if (!impl_->server) return list;
    for (auto& held : impl_->server->accounts()) {
        list.push_back(ServerAccount{held.uid, held.username, std::move(held.bindings)});
    }
    return list;
}

std::optional<ServerAccount> SandboxServer::account(const std::string& uid) const {
    // Searches a fresh copy of the whole list, so each call reads the server again.
    for (auto& account : accounts()) {
        if (account.uid == uid) return account;
    }
    return std::nullopt;
}

std::vector<ServerOrder> SandboxServer::orders() const {
    std::vector<ServerOrder> list;
    if (!impl_->server) return list;
    for (auto& held : impl_->server->orders()) {
        list.push_back(ServerOrder{held.orderNumber, held.uid, held.productId, held.money, held.status});
    }
    return list;
}

std::vector<ServerCredit> SandboxServer::credits() const {
    std::vector<ServerCredit> list;
    if (!impl_->server) return list;
    for (auto& held : impl_->server->credits()) {
        list.push_back(ServerCredit{held.transactionId, held.orderNumber, held.uid, held.amount,
                                    held.environment, held.source});
    }
    return list;
}

int SandboxServer::requestCount(const std::string& endpoint) const {
    return impl_->server ? impl_->server->requestCount(endpoint) : 0;
}

std::optional<std::map<std::string, std::string>> SandboxServer::lastRequest(
    const std::string& endpoint) const {
    if (!impl_->server) return std::nullopt;
    auto received = impl_->server->lastRequest(endpoint);
    if (!received) return std::nullopt;
    return received->fields;
}

std::vector<std::string> SandboxServer::requestLog() const {
    // Returns a copy under the lock, so the caller can read it while the server keeps logging.
    std::lock_guard lock(impl_->logMutex);
    return impl_->log;
}

}  // namespace corvane::testing
