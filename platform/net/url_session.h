// The shared URL session: HTTP(S) requests over libcurl, driven by one session thread.
//
// Used by the SDK's request cores (and by anything else that talks HTTP). A data task starts at once and runs
// on the session thread; any number run in parallel. A task ends exactly once, with the body or a URL-loading
// error code, just as the platform's data tasks report. Its completion runs either on the session thread
// (`dataTask`) or, handed over without waiting, on the main thread (`dataTaskCompletingOnMain`). While a task
// is in flight it holds the main run loop's outside work, so virtual time stands still until its completion
// has run.
//
// The session thread never waits for the main thread: a game frame that holds the main thread delays only the
// main-thread completions, never another transfer.
//
// Transport security: certificates and host names are always verified, against the system's authorities and
// those of the request's `trustedAuthorityFile`. A certificate refused is reported by its reason: signed by
// no trusted authority (kURLErrorServerCertificateHasUnknownRoot), not naming the host
// (kURLErrorServerCertificateUntrusted), expired (kURLErrorServerCertificateHasBadDate) or not valid yet
// (kURLErrorServerCertificateNotYetValid). Plain http:// is refused with
// kURLErrorAppTransportSecurityRequiresSecureConnection unless the host is a loopback address or the app's
// Info.plist allows it ("NSAppTransportSecurity" with "NSAllowsArbitraryLoads" true).
#pragma once

#include "platform/foundation/run_loop.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform::net {

// The URL-loading error codes the transport reports.
constexpr int kURLErrorUnknown = -1;
constexpr int kURLErrorCancelled = -999;
constexpr int kURLErrorBadURL = -1000;
constexpr int kURLErrorTimedOut = -1001;
constexpr int kURLErrorUnsupportedURL = -1002;
constexpr int kURLErrorCannotFindHost = -1003;
constexpr int kURLErrorCannotConnectToHost = -1004;
constexpr int kURLErrorNetworkConnectionLost = -1005;
constexpr int kURLErrorHTTPTooManyRedirects = -1007;
constexpr int kURLErrorNotConnectedToInternet = -1009;
constexpr int kURLErrorBadServerResponse = -1011;
constexpr int kURLErrorDataLengthExceedsMaximum = -1103;
constexpr int kURLErrorAppTransportSecurityRequiresSecureConnection = -1022;
constexpr int kURLErrorSecureConnectionFailed = -1200;
constexpr int kURLErrorServerCertificateHasBadDate = -1201;
constexpr int kURLErrorServerCertificateUntrusted = -1202;
constexpr int kURLErrorServerCertificateHasUnknownRoot = -1203;
constexpr int kURLErrorServerCertificateNotYetValid = -1204;

struct URLRequest {
    std::string url;
    std::string httpMethod = "GET";
    // Sent exactly as given, in this order. The transport adds only "Host" (and "Accept: */*" when no
    // "Accept" is given); it never adds "Expect".
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // Total time allowed for the task, on the real clock.
    Duration timeoutInterval = seconds(30);
    // The largest body the caller takes. A longer one fails the task with kURLErrorDataLengthExceedsMaximum,
    // a transport failure that carries no response: found from the announced Content-Length before any of the
    // body is read, else while it streams in, so no more than this is ever held. Every task has a limit; 0
    // stands for the default.
    static constexpr std::size_t kDefaultMaxBodyBytes = std::size_t{4} << 20;
    std::size_t maxBodyBytes = kDefaultMaxBodyBytes;
    // A PEM file of certificate authorities trusted for this request besides the system's (a development
    // server's own authority, say). Empty: the system's only. A file that cannot be read adds nothing
    // (logged).
    std::string trustedAuthorityFile;

    void setValue(const std::string& value, const std::string& header) {
        headers.emplace_back(header, value);
    }
};

struct HTTPURLResponse {
    long statusCode = 0;
    // Header names in lower case; a repeated header keeps its last value.
    std::map<std::string, std::string> headers;
};

// What a task delivers. `data` is present when a response with a body arrived (whatever its status).
// A response with an error status (400 and above) and no body is delivered as an error of code
// kURLErrorBadServerResponse that carries the response, so the status can be reported.
struct URLResult {
    std::optional<std::string> data;
    std::optional<HTTPURLResponse> response;
    int errorCode = 0;  // 0 when the task succeeded
};

using DataTaskCompletion = std::function<void(const URLResult& result)>;

// The two halves of a completion that ends on the main thread. The first runs on the session thread as soon
// as the task ended and may take the result apart (parsing an answer there keeps it off the game's frame);
// the step it answers runs on the main thread.
using MainThreadStep = std::function<void()>;
using SessionStage = std::function<MainThreadStep(URLResult&& result)>;

class URLSession {
  public:
    static URLSession& shared();

    // Starts the request; `completion` runs on the session thread exactly once.
    void dataTask(URLRequest request, DataTaskCompletion completion);

    // Starts the request; `prepare` runs on the session thread exactly once when the task ended, and the step
    // it answers is posted to the main thread. Steps run in the order their tasks ended. The session goes on
    // with every other transfer meanwhile; the task's hold on virtual time ends only after its step has run.
    void dataTaskCompletingOnMain(URLRequest request, SessionStage prepare);

    // The timeout the SDK gives each request (30 seconds unless a test or the app changes it).
    static Duration requestTimeout();
    static void setRequestTimeout(Duration timeout);

    // Simulates a device without a network connection: every task fails with kURLErrorNotConnectedToInternet,
    // loopback included. For tests and the demo.
    static void setNetworkAvailable(bool available);

    // Tasks started whose completion has not yet run (for a main-thread completion: has not yet run on the
    // main thread).
    std::size_t tasksInFlight() const;

    URLSession(const URLSession&) = delete;
    URLSession& operator=(const URLSession&) = delete;

  private:
    URLSession();
    ~URLSession() = default;  // never runs: the shared session lives for the process
    struct Engine;
    Engine* engine_;
};

// True when the text is an absolute http:// or https:// address with a host that parses as a whole (no spaces
// or control characters); what the SDK checks before it shows any address from outside in a page or hands it
// on.
bool isWebURL(const std::string& url);
// True when the text is an absolute URL of any scheme that parses as a whole (an app-store link, say).
bool isWellFormedURL(const std::string& url);

// The transport-security rule: plain http:// is allowed only to loopback hosts or when the Info.plist allows
// arbitrary loads. Answers 0 when the URL may be loaded, else the error code to report.
int transportSecurityCheck(const std::string& url);

// The path of a URL as the transport would request it ("/" for none, without query or fragment); nothing when
// the text is not a URL.
std::optional<std::string> pathOfURL(const std::string& url);

}  // namespace platform::net
