// Round trip of one request to a loopback peer with the completion on the main thread, against a bare libcurl
// POST of the same body to the same peer. Three figures: the whole APIClient request (preparation included),
// the platform session alone with a prepared body (the transport's own overhead: session thread, hand-off to
// the main run loop), and bare libcurl on the calling thread. At the end the run prints the ratios of the two
// round trips to the bare POST (medians of the repetitions), all measured in this one run against the one
// peer, and then the session against the bare POST once more in alternating batches, the steadier figure.
#include "bench_app.h"
#include "platform/foundation/app_sandbox.h"
#include "platform/foundation/run_loop.h"
#include "platform/net/url_session.h"
#include "platform/security/keychain.h"
#include "sdk/core/sdk_context.h"
#include "sdk/net/api_client.h"
#include "sdk/net/request_envelope.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr const char* kAnswer = R"({"code":200,"msg":"ok","result":{"uid":"10000042","token":"t"}})";

struct Peer {
    Peer() {
        server.Post(".*", [](const httplib::Request&, httplib::Response& out) {
            out.set_content(kAnswer, "application/json");
        });
        server.set_tcp_nodelay(true);  // otherwise the header and body writes meet delayed acknowledgement
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running()) std::this_thread::yield();
    }
    ~Peer() {
        server.stop();
        thread.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port) + "/users/login"; }
    httplib::Server server;
    std::thread thread;
    int port = 0;
};

struct Sandbox : corvane::bench::BenchApp {
    Sandbox() { corvane::SDKContext::shared().GameID = "10042"; }
};

const platform::Value& loginFields() {
    static const platform::Value fields = {{"type", "email"},
                                           {"username", "player.one@example.com"},
                                           {"verify", "583920"},
                                           {"extension", std::string(520, 'e')},
                                           {"token", "d41d8cd98f00b204e9800998ecf8427e"}};
    return fields;
}

Peer& peer() {
    static Peer* instance = new Peer();
    return *instance;
}

void BM_APIClientRoundTrip(benchmark::State& state) {
    Sandbox sandbox;
    const std::string url = peer().url();
    for (auto _ : state) {
        bool done = false;
        corvane::APIClient::sendRequest(corvane::RequestMethod::POST, url, loginFields(),
                                        [&](bool success, const platform::Value&, int, const std::string&) {
                                            done = true;
                                            if (!success) std::abort();
                                        });
        platform::RunLoop::main().runUntil([&] { return done; });
    }
}

platform::net::URLRequest preparedRequest(const std::string& url) {
    platform::net::URLRequest request;
    request.url = url;
    request.httpMethod = "POST";
    request.body = corvane::envelope::body(corvane::APIClient::buildParameterText(loginFields()));
    request.setValue("en-US", "Accept-Language");
    request.setValue("iPhone", "User-Agent");
    request.setValue(std::to_string(request.body.size()), "Content-Length");
    request.setValue("application/x-www-form-urlencoded", "Content-Type");
    request.setValue("application/json", "Accept");
    return request;
}

std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// One session round trip: the task, its answer parsed on the session thread, the step run on the main thread.
void sessionRoundTrip(const platform::net::URLRequest& request) {
    bool done = false;
    platform::net::URLSession::shared().dataTaskCompletingOnMain(
        request, [&done](platform::net::URLResult&& result) -> platform::Task {
            auto answer = platform::parseJSON(result.data.value_or(""));
            return [&done, ok = answer.has_value()] { done = ok; };
        });
    platform::RunLoop::main().runUntil([&] { return done; });
}

void BM_SessionRoundTrip(benchmark::State& state) {
    Sandbox sandbox;
    const platform::net::URLRequest request = preparedRequest(peer().url());
    for (auto _ : state) sessionRoundTrip(request);
    state.counters["body_bytes"] = static_cast<double>(request.body.size());
}

// A bare libcurl POST of the prepared request on the calling thread, with one easy handle kept for every
// call.
class BareCurlPost {
  public:
    explicit BareCurlPost(const platform::net::URLRequest& request) : easy_(curl_easy_init()) {
        for (const auto& [name, value] : request.headers)
            headers_ = curl_slist_append(headers_, (name + ": " + value).c_str());
        headers_ = curl_slist_append(headers_, "Expect:");
        curl_easy_setopt(easy_, CURLOPT_URL, request.url.c_str());
        curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_);
        curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, collect);
        curl_easy_setopt(easy_, CURLOPT_WRITEDATA, &received_);
        curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    }
    ~BareCurlPost() {
        curl_slist_free_all(headers_);
        curl_easy_cleanup(easy_);
    }
    BareCurlPost(const BareCurlPost&) = delete;
    BareCurlPost& operator=(const BareCurlPost&) = delete;

    void post() {
        received_.clear();
        if (curl_easy_perform(easy_) != CURLE_OK) std::abort();
        auto answer = platform::parseJSON(received_);
        benchmark::DoNotOptimize(answer);
    }

  private:
    CURL* easy_;
    curl_slist* headers_ = nullptr;
    std::string received_;
};

void BM_BareCurlPost(benchmark::State& state) {
    Sandbox sandbox;
    BareCurlPost bare(preparedRequest(peer().url()));
    for (auto _ : state) bare.post();
}

BENCHMARK(BM_APIClientRoundTrip)->Repetitions(10)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SessionRoundTrip)->Repetitions(10)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareCurlPost)->Repetitions(10)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

// The console report, plus the median real time of each benchmark for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.aggregate_name == "median")
                medians_[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void printRatios() const {
        const auto bare = medians_.find("BM_BareCurlPost");
        if (bare == medians_.end() || bare->second <= 0) return;
        for (const char* name : {"BM_APIClientRoundTrip", "BM_SessionRoundTrip"}) {
            const auto found = medians_.find(name);
            if (found == medians_.end()) continue;
            std::printf("%s / BM_BareCurlPost = %.2f (median %.1f us against %.1f us)\n", name,
                        found->second / bare->second, found->second, bare->second);
        }
    }

  private:
    std::map<std::string, double> medians_;
};

// The session and the bare POST in alternating batches of one process, each round trip timed on its own: both
// sides see the same moments of the machine (a virtual machine's neighbours, frequency, caches), which
// separate runs of the two benchmarks do not. Prints the median of each side and their ratio.
void measureInterleaved(int rounds, int batch) {
    Sandbox sandbox;
    const platform::net::URLRequest request = preparedRequest(peer().url());
    BareCurlPost bare(request);
    std::vector<double> session;
    std::vector<double> direct;
    const auto timed = [](auto&& roundTrip, std::vector<double>& into) {
        const auto start = std::chrono::steady_clock::now();
        roundTrip();
        into.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    };
    for (int warmUp = 0; warmUp < batch; ++warmUp) {
        sessionRoundTrip(request);
        bare.post();
    }
    for (int round = 0; round < rounds; ++round) {
        for (int i = 0; i < batch; ++i) timed([&] { sessionRoundTrip(request); }, session);
        for (int i = 0; i < batch; ++i) timed([&] { bare.post(); }, direct);
    }
    const auto median = [](std::vector<double>& values) {
        std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
        return values[values.size() / 2];
    };
    const double sessionMedian = median(session);
    const double bareMedian = median(direct);
    std::printf("Interleaved (%d rounds of %d each): session %.1f us / bare POST %.1f us = %.2f\n", rounds,
                batch, sessionMedian, bareMedian, sessionMedian / bareMedian);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    measureInterleaved(100, 100);
    benchmark::Shutdown();
    return 0;
}
