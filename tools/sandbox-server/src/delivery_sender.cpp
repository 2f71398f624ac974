#include "delivery_sender.h"

#include "delivery_address.h"
#include "delivery_notice.h"

#include <httplib.h>
#include <openssl/x509.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace sandbox {

namespace {

using Clock = std::chrono::steady_clock;

// Notices claimed in one round; the rest wait for the next, which follows at once.
constexpr int kClaimedPerRound = 16;
// How often the queue is looked at without a wake: notices of other processes on the same database, leases
// that ran out.
constexpr int64_t kPollMs = 1000;
// Of a game server's answer only the status counts; a little of the body is kept for the attempt's record.
constexpr size_t kAnswerKept = 200;
constexpr size_t kAnswerRead = 64 * 1024;

std::string transportError(httplib::Error error) {
    switch (error) {
        case httplib::Error::Connection:
            return "could not connect";
        case httplib::Error::ConnectionTimeout:
            return "no connection within the timeout";
        case httplib::Error::Read:
            return "no answer within the timeout, or the connection broke";
        case httplib::Error::Write:
            return "the connection broke while the notice was sent";
        case httplib::Error::SSLConnection:
            return "the TLS handshake failed";
        case httplib::Error::SSLServerVerification:
            return "the game server's certificate is not trusted, or not for its host name";
        case httplib::Error::SSLLoadingCerts:
            return "the certificate authorities could not be loaded";
        case httplib::Error::Canceled:
            return "cut short";
        default:
            return "no answer (" + httplib::to_string(error) + ")";
    }
}

// What is kept of an answer's body: printable ASCII only, so a record or a log line cannot be forged with it.
std::string printable(const std::string& text) {
    std::string out;
    for (unsigned char c : text.substr(0, kAnswerKept)) out.push_back(c >= 0x20 && c < 0x7F ? c : '?');
    return out;
}

}  // namespace

DeliverySender::DeliverySender(Store& store, Hooks hooks)
    : store_(store), hooks_(std::move(hooks)), random_(std::random_device{}()) {}

DeliverySender::~DeliverySender() {
    stop();
    X509_STORE_free(authorities_);
}

X509_STORE* DeliverySender::authorities(const std::string& caFile) {
    if (!authorities_ || authoritiesFile_ != caFile) {
        X509_STORE* store = X509_STORE_new();
        if (!store) return nullptr;
        // The system's authorities, and the settings' extra one beside them.
        X509_STORE_set_default_paths(store);
        if (!caFile.empty()) X509_STORE_load_locations(store, caFile.c_str(), nullptr);
        X509_STORE_free(authorities_);
        authorities_ = store;
        authoritiesFile_ = caFile;
    }
    X509_STORE_up_ref(authorities_);  // the client's TLS context takes this reference
    return authorities_;
}

void DeliverySender::start() {
    if (thread_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        stopping_ = false;
    }
    thread_ = std::thread([this] { run(); });
}

void DeliverySender::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        if (inFlight_) inFlight_->stop();
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void DeliverySender::wake() {
    {
        std::lock_guard lock(mutex_);
        woken_ = true;
    }
    cv_.notify_all();
}

bool DeliverySender::stopping() {
    std::lock_guard lock(mutex_);
    return stopping_;
}

void DeliverySender::run() {
    while (!stopping()) {
        std::optional<int64_t> next;
        try {
            runRound();
            next = store_.nextDeliveryDue();
        } catch (const std::exception& e) {
            // The database refused for now (busy, full): try again at the next poll.
            hooks_.log(std::string("delivery: the queue could not be read: ") + e.what());
        }
        const int64_t waitMs = std::clamp<int64_t>(next ? *next - hooks_.nowMs() : kPollMs, 0, kPollMs);
        std::unique_lock lock(mutex_);
        cv_.wait_for(lock, std::chrono::milliseconds(waitMs), [this] { return stopping_ || woken_; });
        woken_ = false;
    }
}

void DeliverySender::runRound() {
    for (;;) {
        const auto config = hooks_.config();
        const DeliverySettings& settings = config->delivery;
        // Long enough for one whole attempt (connect, send, answer), so a live sender is not overtaken.
        const int64_t leaseMs = 2 * settings.timeoutMs + 1000;
        std::vector<ClaimedDelivery> claimed =
            store_.claimDueDeliveries(hooks_.nowMs(), leaseMs, kClaimedPerRound);
        for (const ClaimedDelivery& delivery : claimed) deliver(settings, delivery);
        if (claimed.size() < static_cast<size_t>(kClaimedPerRound) || stopping()) return;
    }
}

int64_t DeliverySender::retryDelayMs(const DeliverySettings& settings, int64_t attempt) {
    int64_t delay = settings.retryFirstMs;
    for (int64_t i = 1; i < attempt && delay < settings.retryMaxMs; ++i) delay *= 2;
    delay = std::min(delay, settings.retryMaxMs);
    // Half fixed, half random: notices that failed together (a game server that was down) do not all come
    // back at the same moment.
    std::uniform_int_distribution<int64_t> jitter(0, delay / 2);
    return delay - delay / 2 + jitter(random_);
}

void DeliverySender::deliver(const DeliverySettings& settings, const ClaimedDelivery& claimed) {
    DeliveryAttemptOutcome outcome;
    const auto started = Clock::now();
    if (stopping()) {
        outcome.error = "not sent: the server stopped";
    } else {
        PostResult result = post(settings, claimed);
        outcome.status = result.status;
        outcome.error = std::move(result.error);
    }
    outcome.latencyMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
    const int64_t now = hooks_.nowMs();
    const bool delivered = outcome.status >= 200 && outcome.status < 300;
    char line[256];
    if (delivered) {
        outcome.nextState = "delivered";
        std::snprintf(line, sizeof(line), "delivery %s of order %s, attempt %lld: %d %lld ms",
                      claimed.id.c_str(), claimed.outTradeNo.c_str(), static_cast<long long>(claimed.attempt),
                      outcome.status, static_cast<long long>(outcome.latencyMs));
    } else if (stopping()) {
        // Not the game server's fault: the next start sends it again at once.
        outcome.nextState = "pending";
        outcome.nextAttemptAtMs = now;
        if (outcome.status == 0) outcome.error = "not finished: the server stopped";
        std::snprintf(line, sizeof(line), "delivery %s of order %s, attempt %lld: stopped",
                      claimed.id.c_str(), claimed.outTradeNo.c_str(),
                      static_cast<long long>(claimed.attempt));
    } else if (claimed.attempt >= settings.maxAttempts) {
        outcome.nextState = "failed";
        std::snprintf(line, sizeof(line), "delivery %s of order %s given up after %lld attempts: %s",
                      claimed.id.c_str(), claimed.outTradeNo.c_str(), static_cast<long long>(claimed.attempt),
                      outcome.error.c_str());
    } else {
        outcome.nextState = "pending";
        const int64_t delay = retryDelayMs(settings, claimed.attempt);
        outcome.nextAttemptAtMs = now + delay;
        std::snprintf(line, sizeof(line), "delivery %s of order %s, attempt %lld: %s; next in %lld ms",
                      claimed.id.c_str(), claimed.outTradeNo.c_str(), static_cast<long long>(claimed.attempt),
                      outcome.error.c_str(), static_cast<long long>(delay));
    }
    store_.recordDeliveryAttempt(claimed, now, outcome);
    hooks_.log(line);
}

DeliverySender::PostResult DeliverySender::post(const DeliverySettings& settings,
                                                const ClaimedDelivery& claimed) {
    PostResult result;
    // Checked again at every attempt: the settings may have changed since the notice was queued.
    const auto address = DeliveryAddress::parse(claimed.url);
    if (!address) {
        result.error = "the address is no http or https address";
        return result;
    }
    if (settings.secret.empty()) {
        result.error = "not sent: \"delivery\".\"secret\" is not set";
        return result;
    }
    const std::string timestamp = std::to_string(static_cast<long long>(std::time(nullptr)));
    httplib::Request request;
    request.method = "POST";
    request.path = address->target;
    request.body = claimed.body;
    request.set_header("Content-Type", "application/json");
    request.set_header("User-Agent", "corvane-sandbox");
    request.set_header(kDeliveryHeader, claimed.id);
    request.set_header(kTimestampHeader, timestamp);
    request.set_header(kSignatureHeader, deliverySignature(settings.secret, timestamp, claimed.body));
    const auto deadline = Clock::now() + std::chrono::milliseconds(settings.timeoutMs);
    std::string kept;
    size_t read = 0;
    request.response_handler = [&](const httplib::Response& response) {
        result.status = response.status;
        return true;
    };
    request.content_receiver = [&](const char* data, size_t length, uint64_t, uint64_t) {
        if (kept.size() < kAnswerKept) kept.append(data, std::min(length, kAnswerKept - kept.size()));
        read += length;
        // The status has come; what follows is read only so far and so long.
        return read < kAnswerRead && Clock::now() < deadline;
    };

    httplib::Client client(address->origin());
    const auto timeout = std::chrono::milliseconds(settings.timeoutMs);
    client.set_connection_timeout(timeout);
    client.set_read_timeout(timeout);
    client.set_write_timeout(timeout);
    client.set_keep_alive(false);
    client.set_follow_location(false);  // a redirect is no delivery, and could lead anywhere
    client.set_decompress(false);
    if (address->scheme == "https") {
        client.enable_server_certificate_verification(true);
        if (X509_STORE* store = authorities(settings.caFile)) client.set_ca_cert_store(store);
        // With no path httplib would load the system's whole list into the shared store again at every
        // connection; a path keeps it to the extra file, or to the system's folder, which is looked up
        // lazily.
        client.set_ca_cert_path(settings.caFile, X509_get_default_cert_dir());
    }
    {
        std::lock_guard lock(mutex_);
        if (stopping_) {
            result.error = "not sent: the server stopped";
            return result;
        }
        inFlight_ = &client;
    }
    httplib::Result answer = client.send(request);
    {
        std::lock_guard lock(mutex_);
        inFlight_ = nullptr;
    }
    if (result.status == 0) {
        result.error = transportError(answer.error());
    } else if (result.status < 200 || result.status >= 300) {
        result.error =
            "answered HTTP " + std::to_string(result.status) + (kept.empty() ? "" : ": ") + printable(kept);
    }
    return result;
}

}  // namespace sandbox
