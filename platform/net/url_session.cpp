// The URL session over libcurl: one thread owns a multi handle and every easy handle; other threads only hand
// it new tasks through a locked queue and wake it.
#include "platform/net/url_session.h"

#include "platform/foundation/app_sandbox.h"
#include "platform/foundation/system_log.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <openssl/x509_vfy.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

namespace platform::net {

namespace {

std::atomic<std::int64_t> gRequestTimeoutNanos{seconds(30).count()};
std::atomic<bool> gNetworkAvailable{true};

std::string lowercase(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool isLoopbackHost(const std::string& rawHost) {
    std::string host = lowercase(rawHost);
    if (host == "localhost") return true;
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
    return false;
}

bool infoPlistAllowsArbitraryLoads() {
    auto bundle = Bundle::mainBundle();
    if (!bundle) return false;
    const Value& ats = bundle->objectForInfoDictionaryKey("NSAppTransportSecurity");
    return boolValue(field(ats, "NSAllowsArbitraryLoads")).value_or(false);
}

struct ParsedURL {
    std::string scheme;
    std::string host;
    std::string path;
};

std::optional<ParsedURL> parseURL(const std::string& url) {
    CURLU* handle = curl_url();
    if (!handle) return std::nullopt;
    std::optional<ParsedURL> parsed;
    if (curl_url_set(handle, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        char* scheme = nullptr;
        char* host = nullptr;
        char* path = nullptr;
        if (curl_url_get(handle, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
            curl_url_get(handle, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
            curl_url_get(handle, CURLUPART_PATH, &path, 0) == CURLUE_OK) {
            parsed = ParsedURL{lowercase(scheme), host, path};
        }
        curl_free(scheme);
        curl_free(host);
        curl_free(path);
    }
    curl_url_cleanup(handle);
    return parsed;
}

// The transport-security rule for a parsed URL; `arbitraryLoads` is the Info.plist's allowance.
int securityCheck(const ParsedURL& url, bool loopback, bool arbitraryLoads) {
    if (url.scheme == "https") return 0;
    if (url.scheme != "http") return kURLErrorUnsupportedURL;
    if (loopback || arbitraryLoads) return 0;
    return kURLErrorAppTransportSecurityRequiresSecureConnection;
}

// Is there any interface other than loopback that is up? Without one, a failed lookup or connection means the
// device is offline rather than that the host is unknown.
bool hasNetworkInterface() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return true;
    bool found = false;
    for (ifaddrs* it = list; it && !found; it = it->ifa_next) {
        const unsigned flags = it->ifa_flags;
        found = it->ifa_addr && (flags & IFF_UP) && (flags & IFF_RUNNING) && !(flags & IFF_LOOPBACK);
    }
    freeifaddrs(list);
    return found;
}

int errorCodeFor(CURLcode code, bool loopback) {
    switch (code) {
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT:
            return kURLErrorUnsupportedURL;
        case CURLE_COULDNT_RESOLVE_HOST:
            return loopback || hasNetworkInterface() ? kURLErrorCannotFindHost
                                                     : kURLErrorNotConnectedToInternet;
        case CURLE_COULDNT_CONNECT:
            return loopback || hasNetworkInterface() ? kURLErrorCannotConnectToHost
                                                     : kURLErrorNotConnectedToInternet;
        case CURLE_OPERATION_TIMEDOUT:
            return kURLErrorTimedOut;
        case CURLE_GOT_NOTHING:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_PARTIAL_FILE:
            return kURLErrorNetworkConnectionLost;
        case CURLE_TOO_MANY_REDIRECTS:
            return kURLErrorHTTPTooManyRedirects;
        case CURLE_WEIRD_SERVER_REPLY:
            return kURLErrorBadServerResponse;
        case CURLE_PEER_FAILED_VERIFICATION:
            return kURLErrorServerCertificateHasUnknownRoot;  // refined by certificateErrorFor
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
            return kURLErrorSecureConnectionFailed;
        case CURLE_ABORTED_BY_CALLBACK:
            return kURLErrorCancelled;
        default:
            return kURLErrorUnknown;
    }
}

// Why a certificate was refused, from the chain's verification result. curl checks the host name before it
// reads that result, so a certificate refused for its name leaves curl's own "not checked" mark
// (X509_V_ERR_UNSPECIFIED) or, had the chain been read, X509_V_OK.
int certificateErrorFor(long verifyResult) {
    switch (verifyResult) {
        case X509_V_OK:
        case X509_V_ERR_UNSPECIFIED:
        case X509_V_ERR_HOSTNAME_MISMATCH:
        case X509_V_ERR_IP_ADDRESS_MISMATCH:
            return kURLErrorServerCertificateUntrusted;
        case X509_V_ERR_CERT_HAS_EXPIRED:
            return kURLErrorServerCertificateHasBadDate;
        case X509_V_ERR_CERT_NOT_YET_VALID:
            return kURLErrorServerCertificateNotYetValid;
        default:
            return kURLErrorServerCertificateHasUnknownRoot;
    }
}

// What an extra authority is given to curl with. curl takes it in place of the system's bundle file but still
// looks into the system's folder of authorities; only a curl without that folder needs the bundle's text
// beside the extra authority (read once), which costs every new connection the parsing of the whole bundle.
const std::string& systemAuthoritiesToAdd() {
    static const std::string text = [] {
        const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
        if (!info || info->capath || !info->cainfo) return std::string();
        return AppSandbox::readFile(info->cainfo, std::size_t{16} << 20).value_or("");
    }();
    return text;
}

// A header line curl would split or misread is dropped rather than sent.
bool isSafeHeaderPart(const std::string& text) {
    return text.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

struct Task {
    URLRequest request;
    DataTaskCompletion completion;  // on the session thread, or:
    SessionStage prepare;           // on the session thread, then its step on the main thread
    std::unique_ptr<OutsideWork> hold;
    int presetError = 0;
    bool loopback = false;
    bool arbitraryLoads = false;

    CURL* easy = nullptr;
    std::string authorities;  // the system's and the request's extra ones, when it has any
    curl_slist* headerList = nullptr;
    std::string received;
    HTTPURLResponse response;
    long lineStatus = 0;    // the status of the response whose headers are arriving
    bool tooLarge = false;  // the body is (or was announced) over the task's limit

    std::size_t bodyLimit() const {
        return request.maxBodyBytes > 0 ? request.maxBodyBytes : URLRequest::kDefaultMaxBodyBytes;
    }

    ~Task() {
        if (headerList) curl_slist_free_all(headerList);
        if (easy) curl_easy_cleanup(easy);
    }

    // The easy handle goes back to the session's pool rather than with the task.
    CURL* releaseHandle() {
        CURL* handle = easy;
        easy = nullptr;
        return handle;
    }
};

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* task = static_cast<Task*>(user);
    const std::size_t length = size * count;
    // Past the limit the transfer is aborted (a write error), so a huge body is never held in memory.
    if (task->received.size() + length > task->bodyLimit()) {
        task->tooLarge = true;
        return 0;
    }
    task->received.append(data, length);
    return length;
}

// The announced length; nothing when the text is not a plain decimal number, SIZE_MAX when it does not fit.
std::optional<std::size_t> announcedLength(const std::string& text) {
    if (text.empty()) return std::nullopt;
    std::size_t length = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::size_t>(c - '0');
        if (length > (SIZE_MAX - digit) / 10) return SIZE_MAX;
        length = length * 10 + digit;
    }
    return length;
}

// The body buffer is sized once from the announced length (up to a bound, so a peer cannot make us reserve
// what it never sends); the body then moves to the caller without another copy.
constexpr std::size_t kMaxBodyReservation = 1 << 20;

// A body announced over the limit ends the transfer before any of it is read. Interim answers and redirects
// that are followed bring no body of their own to the caller, and an answer to HEAD brings none at all.
bool announcesTooMuch(const Task& task, std::size_t length) {
    const bool bodyComes = task.lineStatus >= 200 && !(task.lineStatus >= 300 && task.lineStatus < 400) &&
                           task.request.httpMethod != "HEAD";
    return bodyComes && length > task.bodyLimit();
}

long statusOfLine(const std::string& line) {
    const auto space = line.find(' ');
    if (space == std::string::npos) return 0;
    return std::strtol(line.c_str() + space + 1, nullptr, 10);
}

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto* task = static_cast<Task*>(user);
    std::string line(data, size * count);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (line.rfind("HTTP/", 0) == 0) {
        task->response.headers.clear();  // a new response (after a redirect or an interim answer)
        task->lineStatus = statusOfLine(line);
    } else if (auto colon = line.find(':'); colon != std::string::npos) {
        std::string value = line.substr(colon + 1);
        const auto first = value.find_first_not_of(" \t");
        value = first == std::string::npos ? std::string() : value.substr(first);
        std::string name = lowercase(line.substr(0, colon));
        if (name == "content-length") {
            if (auto length = announcedLength(value)) {
                if (announcesTooMuch(*task, *length)) {
                    task->tooLarge = true;
                    return 0;
                }
                task->received.reserve(std::min(*length, kMaxBodyReservation));
            }
        }
        task->response.headers[std::move(name)] = std::move(value);
    }
    return size * count;
}

}  // namespace

struct URLSession::Engine {
    CURLM* multi = nullptr;
    std::mutex mutex;
    std::deque<std::unique_ptr<Task>> incoming;  // guarded by `mutex`
    bool sleeping = false;                       // guarded by `mutex`
    int wakeFd = -1;
    std::unordered_map<CURL*, std::unique_ptr<Task>> running;
    // Finished easy handles, reset and kept for the next tasks: a handle keeps its TLS session cache, so a
    // reused one resumes sessions instead of negotiating afresh, and no handle is built per request.
    std::vector<CURL*> idleHandles;
    static constexpr std::size_t kMaxIdleHandles = 8;
    std::atomic<std::size_t> inFlight{0};

    Engine() {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        multi = curl_multi_init();
        wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (!multi || wakeFd < 0) {
            std::perror("URL session");
            std::abort();
        }
        // The session lives for the process, as the platform's shared session does; its thread is never
        // joined.
        std::thread([this] { run(); }).detach();
    }

    // A new task wakes the session thread with one write to its eventfd, and only when it sleeps: while it
    // works it takes the queue on its next pass without a system call.
    void submit(std::unique_ptr<Task> task) {
        ++inFlight;
        std::lock_guard<std::mutex> lock(mutex);
        incoming.push_back(std::move(task));
        if (sleeping) {
            const std::uint64_t one = 1;
            while (write(wakeFd, &one, sizeof one) < 0 && errno == EINTR) {
            }
        }
    }

    // The thread sleeps in one poll until a socket is ready, a curl timer is due or a new task wakes it; curl
    // shortens the wait to its own next timer, so there is no polling interval.
    void run() {
        for (;;) {
            startIncoming();
            int stillRunning = 0;
            curl_multi_perform(multi, &stillRunning);
            finishDone();
            sleepUntilReady();
        }
    }

    void sleepUntilReady() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (!incoming.empty()) return;
            sleeping = true;
        }
        curl_waitfd wake{wakeFd, CURL_WAIT_POLLIN, 0};
        curl_multi_poll(multi, &wake, 1, INT_MAX, nullptr);
        std::lock_guard<std::mutex> lock(mutex);
        sleeping = false;
        // Most wakes are an answer arriving: the eventfd is read only when it was written.
        if (wake.revents & CURL_WAIT_POLLIN) {
            std::uint64_t count = 0;
            while (read(wakeFd, &count, sizeof count) < 0 && errno == EINTR) {
            }
        }
    }

    CURL* takeHandle() {
        if (idleHandles.empty()) return curl_easy_init();
        CURL* handle = idleHandles.back();
        idleHandles.pop_back();
        return handle;
    }

    void keepHandle(CURL* handle) {
        if (!handle) return;
        if (idleHandles.size() >= kMaxIdleHandles) {
            curl_easy_cleanup(handle);
            return;
        }
        curl_easy_reset(handle);
        idleHandles.push_back(handle);
    }

    void startIncoming() {
        std::deque<std::unique_ptr<Task>> batch;
        {
            std::lock_guard<std::mutex> lock(mutex);
            batch.swap(incoming);
        }
        for (auto& task : batch) {
            if (task->presetError == 0 && !configure(*task)) task->presetError = kURLErrorUnknown;
            if (task->presetError != 0) {
                URLResult result;
                result.errorCode = task->presetError;
                complete(std::move(task), std::move(result));
                continue;
            }
            CURL* easy = task->easy;
            running.emplace(easy, std::move(task));
            curl_multi_add_handle(multi, easy);
        }
    }

    bool configure(Task& task) {
        task.easy = takeHandle();
        if (!task.easy) return false;
        CURL* easy = task.easy;
        const URLRequest& request = task.request;
        curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, task.arbitraryLoads ? "http,https" : "https");
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 16L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
        trustAuthorities(task);

        auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(request.timeoutInterval).count();
        if (millis <= 0) millis = 1;
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(millis));
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(millis));

        const std::string method = request.httpMethod.empty() ? "GET" : request.httpMethod;
        if (method == "GET" && request.body.empty()) {
            curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        } else if (method == "HEAD") {
            curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
        } else {
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
            if (method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
        }

        for (const auto& [name, value] : request.headers) {
            if (name.empty() || !isSafeHeaderPart(name) || !isSafeHeaderPart(value)) continue;
            // "Name;" is curl's way of sending a header with an empty value ("Name:" would remove it).
            std::string line = name;
            line.append(value.empty() ? ";" : ": ").append(value);
            task.headerList = curl_slist_append(task.headerList, line.c_str());
        }
        task.headerList = curl_slist_append(task.headerList, "Expect:");
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, task.headerList);

        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, onBody);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &task);
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, onHeader);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, &task);
        curl_easy_setopt(easy, CURLOPT_PRIVATE, &task);
        return true;
    }

    // A connection verified with an extra authority is reused only by requests that trust the same ones: curl
    // matches connections by the authorities given.
    void trustAuthorities(Task& task) {
        const std::string& file = task.request.trustedAuthorityFile;
        if (file.empty()) return;
        const auto extra = AppSandbox::readFile(file, std::size_t{1} << 20);
        if (!extra) {
            systemLog(LogLevel::Error, "net",
                      "the trusted authority file " + file + " cannot be read: not trusted");
            return;
        }
        task.authorities = systemAuthoritiesToAdd() + "\n" + *extra;
        curl_blob blob{task.authorities.data(), task.authorities.size(), CURL_BLOB_COPY};
        curl_easy_setopt(task.easy, CURLOPT_CAINFO_BLOB, &blob);
    }

    void finishDone() {
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
            if (message->msg != CURLMSG_DONE) continue;
            CURL* easy = message->easy_handle;
            const CURLcode code = message->data.result;
            curl_multi_remove_handle(multi, easy);
            auto found = running.find(easy);
            if (found == running.end()) continue;
            std::unique_ptr<Task> task = std::move(found->second);
            running.erase(found);
            URLResult result = resultOf(*task, code);
            CURL* handle = task->releaseHandle();
            complete(std::move(task), std::move(result));
            keepHandle(handle);  // resetting it can wait until the completion is on its way
        }
    }

    URLResult resultOf(Task& task, CURLcode code) {
        URLResult result;
        if (code != CURLE_OK) {
            // A body over the limit is the transport's refusal, whatever the peer's status said.
            result.errorCode =
                task.tooLarge ? kURLErrorDataLengthExceedsMaximum : errorCodeFor(code, task.loopback);
            if (code == CURLE_PEER_FAILED_VERIFICATION) {
                long verifyResult = X509_V_OK;
                curl_easy_getinfo(task.easy, CURLINFO_SSL_VERIFYRESULT, &verifyResult);
                result.errorCode = certificateErrorFor(verifyResult);
            }
            return result;
        }
        long status = 0;
        curl_easy_getinfo(task.easy, CURLINFO_RESPONSE_CODE, &status);
        task.response.statusCode = status;
        result.response = std::move(task.response);
        if (status >= 400 && task.received.empty()) {
            result.errorCode = kURLErrorBadServerResponse;
        } else {
            result.data = std::move(task.received);
        }
        return result;
    }

    // The completion runs before the task's hold on the run loop ends, so whatever it posts to the main queue
    // is there before virtual time may move again. A main-thread step is posted, never waited for: it takes
    // the hold with it and ends it once it has run, so virtual time still cannot pass an answer that has not
    // been seen.
    void complete(std::unique_ptr<Task> task, URLResult result) {
        std::shared_ptr<OutsideWork> hold = std::move(task->hold);
        DataTaskCompletion completion = std::move(task->completion);
        SessionStage prepare = std::move(task->prepare);
        task.reset();
        if (prepare) {
            MainThreadStep step = prepare(std::move(result));
            RunLoop::main().post([this, step = std::move(step), hold = std::move(hold)]() mutable {
                if (step) step();
                step = nullptr;  // what the step captured goes before the hold ends
                --inFlight;
                hold.reset();
            });
            return;
        }
        if (completion) completion(result);
        --inFlight;
        hold.reset();
    }
};

URLSession& URLSession::shared() {
    static URLSession* session = new URLSession();
    return *session;
}

URLSession::URLSession() : engine_(new Engine()) {}
namespace {

// The checks made on the caller's thread (the Info.plist belongs to it), so the session thread only
// transfers.
std::unique_ptr<Task> newTask(URLRequest request) {
    auto task = std::make_unique<Task>();
    task->hold = std::make_unique<OutsideWork>();
    if (!gNetworkAvailable.load()) {
        task->presetError = kURLErrorNotConnectedToInternet;
    } else if (auto parsed = parseURL(request.url)) {
        task->loopback = isLoopbackHost(parsed->host);
        task->arbitraryLoads = infoPlistAllowsArbitraryLoads();
        task->presetError = securityCheck(*parsed, task->loopback, task->arbitraryLoads);
    } else {
        task->presetError = kURLErrorUnsupportedURL;
    }
    task->request = std::move(request);
    return task;
}

}  // namespace

void URLSession::dataTask(URLRequest request, DataTaskCompletion completion) {
    auto task = newTask(std::move(request));
    task->completion = std::move(completion);
    engine_->submit(std::move(task));
}

void URLSession::dataTaskCompletingOnMain(URLRequest request, SessionStage prepare) {
    auto task = newTask(std::move(request));
    task->prepare = std::move(prepare);
    engine_->submit(std::move(task));
}

std::size_t URLSession::tasksInFlight() const {
    return engine_->inFlight.load();
}

Duration URLSession::requestTimeout() {
    return Duration(gRequestTimeoutNanos.load());
}

void URLSession::setRequestTimeout(Duration timeout) {
    gRequestTimeoutNanos.store(timeout.count());
}

void URLSession::setNetworkAvailable(bool available) {
    gNetworkAvailable.store(available);
}

bool isWellFormedURL(const std::string& url) {
    for (unsigned char c : url) {
        if (c <= 0x20 || c == 0x7F) return false;
    }
    CURLU* handle = curl_url();
    if (!handle) return false;
    const bool parsed =
        curl_url_set(handle, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK;
    curl_url_cleanup(handle);
    return parsed;
}

bool isWebURL(const std::string& url) {
    for (unsigned char c : url) {
        if (c <= 0x20 || c == 0x7F) return false;
    }
    auto parsed = parseURL(url);
    return parsed && (parsed->scheme == "http" || parsed->scheme == "https") && !parsed->host.empty();
}

int transportSecurityCheck(const std::string& url) {
    auto parsed = parseURL(url);
    if (!parsed) return kURLErrorUnsupportedURL;
    return securityCheck(*parsed, isLoopbackHost(parsed->host), infoPlistAllowsArbitraryLoads());
}

std::optional<std::string> pathOfURL(const std::string& url) {
    auto parsed = parseURL(url);
    if (!parsed) return std::nullopt;
    return parsed->path;
}

}  // namespace platform::net
