// Costs inside the sandbox server: opening one re-login envelope (Base64, RSA blocks, parameter text), and
// one silent re-login over loopback on a kept-alive connection. Reports only; the load figures come from
// sandbox_login.sh (wrk).
#include "sandbox/server.h"
#include "tools/sandbox-server/src/envelope.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <string>

namespace {

const std::string kCommon =
    "gameid=1001&lang=en-US&sdkver=3.0&devid=6F1C2B0E-4C55-4E0B-9F39-0D9E8A7B1C22&pkgbnd=com.corvane.demo&"
    "idfa=00000000-0000-0000-0000-000000000000&os=1&osver=17.4&exmodel=iPhone15,2&creqtime=1718000000&dtorid="
    "3&"
    "versioncode=1.0.0&fcmtoken=0&attributiontoken=0&caid=a1b2c3d4e5f60718293a4b5c6d7e8f90-0f1e2d3c4b5a6978&";

std::string seal(const sandbox::EnvelopeKey& key, const std::string& text) {
    return "envkeydata=" + sandbox::base64Encode(key.encrypt(text).value());
}

size_t collect(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

std::string post(CURL* curl, const std::string& url, const std::string& body, curl_slist* headers) {
    std::string answer;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
    curl_easy_perform(curl);
    return answer;
}

std::string jsonText(const std::string& json, const std::string& key) {
    auto at = json.find("\"" + key + "\":\"");
    if (at == std::string::npos) return {};
    at += key.size() + 4;
    return json.substr(at, json.find('"', at) - at);
}

void BM_OpenLoginEnvelope(benchmark::State& state) {
    auto key = sandbox::EnvelopeKey::load(sandbox::defaultKeyPath());
    const std::string body = seal(*key, kCommon + "type=login&username=guest100001&uid=100001&");
    for (auto _ : state) benchmark::DoNotOptimize(sandbox::openEnvelope(*key, body));
    state.counters["blocks"] = static_cast<double>((kCommon.size() + 45) / 117 + 1);
}
BENCHMARK(BM_OpenLoginEnvelope);

void BM_SilentLoginOverLoopback(benchmark::State& state) {
    sandbox::ServerOptions options;
    options.quiet = true;
    sandbox::Server server(options);
    if (!server.start()) {
        state.SkipWithError("server did not start");
        return;
    }
    auto key = sandbox::EnvelopeKey::load(sandbox::defaultKeyPath());
    CURL* curl = curl_easy_init();
    curl_slist* form = curl_slist_append(nullptr, "Content-Type: application/x-www-form-urlencoded");
    std::string guest =
        post(curl, server.baseUrl() + "/users/create", seal(*key, kCommon + "type=reg&"), form);
    const std::string token = jsonText(guest, "token");
    curl_slist* headers = curl_slist_append(form, ("token: " + token).c_str());
    const std::string body = seal(*key, kCommon + "type=login&username=" + jsonText(guest, "username") +
                                            "&uid=" + jsonText(guest, "uid") + "&");
    const std::string url = server.baseUrl() + "/users/login";
    for (auto _ : state) {
        std::string answer = post(curl, url, body, headers);
        if (answer.find("\"code\":200") == std::string::npos) {
            state.SkipWithError("login refused");
            break;
        }
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
}
BENCHMARK(BM_SilentLoginOverLoopback)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
