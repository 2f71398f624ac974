// Keychain record access: the SDK reads "UserInfor" on every request and every bind-flag check.
#include "bench_app.h"
#include "platform/foundation/app_sandbox.h"
#include "platform/security/keychain.h"
#include "sdk/core/keychain_store.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

namespace {

// Builds the record the load and save benchmarks share; the padded strings (64, 300 and 1300
// characters) plus the short fields bring it to roughly 2 KB, and the load benchmark reports the
// archived size as archived_bytes.
platform::Value userRecordOfAbout2KB() {
    platform::Value user = {{"uid", "10000042"},
                            {"username", "guest_10000042"},
                            {"token", std::string(64, 't')},
                            {"email", "player@example.com"},
                            {"mobile", ""},
                            {"facebook", ""},
                            {"google", ""},
                            {"apple", ""}};
    user["popup"] = {{"switch", 1},
                     {"tip", std::string(300, 'p')},
                     {"gamename", "Another Game"},
                     {"gameicon", "https://cdn.example.com/icon.png"},
                     {"url", "https://example.com/get"},
                     {"closebtn", 1}};
    user["extra"] = std::string(1300, 'x');
    return user;
}

using Sandbox = corvane::bench::BenchApp;

void BM_LoadUserInfor(benchmark::State& state) {
    // Each benchmark gets its own fresh home, so its keychain starts empty and is closed and
    // deleted when the benchmark returns.
    Sandbox sandbox;
    auto user = userRecordOfAbout2KB();
    // Stored once before the loop, so every timed round reads an existing record and measures only
    // loadObject.
    corvane::KeychainStore::saveObject(corvane::kUserInforKey, user);
    // Archived outside the loop, so the size counter adds nothing to the measured time.
    state.counters["archived_bytes"] = static_cast<double>(platform::KeyedArchive::archive(user).size());
    for (auto _ : state) {
        auto loaded = corvane::KeychainStore::loadObject(corvane::kUserInforKey);
        benchmark::DoNotOptimize(loaded);
    }
}
// Five repetitions, reported only as their mean, median and deviation.
BENCHMARK(BM_LoadUserInfor)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

void BM_SaveUserInforDurable(benchmark::State& state) {
    Sandbox sandbox;
    auto user = userRecordOfAbout2KB();
    // Every round saves the same value under the same key; no record is stored beforehand, so the
    // first round starts from an empty keychain.
    for (auto _ : state) corvane::KeychainStore::saveObject(corvane::kUserInforKey, user);
}
BENCHMARK(BM_SaveUserInforDurable)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
