// Cold start: from appDidLaunch to the game's initSDK handler against the in-process sandbox server on
// loopback, with the run loop on the real clock. Argument 0: a later launch of an installed app (the keychain
// database is reopened, the device id is stored); 1: the first launch of a fresh installation (empty keychain
// and defaults, so the database, its key and the device id are created on the way).
#include "Corvane/SDKEntry.h"
#include "bench/bench_app.h"
#include "platform/foundation/run_loop.h"
#include "sandbox/server.h"

#include <benchmark/benchmark.h>

namespace {

void BM_ColdStartToInitHandler(benchmark::State& state) {
    corvane::bench::BenchApp app;
    platform::DeviceProfile::override({{"systemVersion", "16.4"}, {"tracking", {{"status", "denied"}}}});
    sandbox::ServerOptions options;
    options.quiet = true;
    sandbox::Server server(options);
    if (!server.start()) {
        state.SkipWithError("sandbox server did not start");
        return;
    }
    auto& loop = platform::RunLoop::main();
    loop.useVirtualTime(false);
    for (auto _ : state) {
        state.PauseTiming();
        if (state.range(0)) {
            app.freshHome();
        } else {
            app.relaunch();
        }
        state.ResumeTiming();
        bool done = false, success = false;
        auto& entry = corvane::SDKEntry::shared();
        entry.appDidLaunch({}, corvane::Dictionary::object(), "bench-app-token");
        entry.initSDK("cust-1", "1001", server.baseUrl(), [&](const corvane::Dictionary&, bool ok) {
            done = true;
            success = ok;
        });
        loop.runUntil([&] { return done; }, platform::seconds(30));
        if (!success) state.SkipWithError("initSDK failed");
        state.PauseTiming();
        loop.runFor(platform::seconds(0.05));  // lets the country list finish outside the measured span
        state.ResumeTiming();
    }
    server.stop();
}
BENCHMARK(BM_ColdStartToInitHandler)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
