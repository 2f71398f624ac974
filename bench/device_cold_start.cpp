// Cold start: from appDidLaunch to the game's initSDK handler against the in-process sandbox server on loopback,
// on a fresh installation each round (empty keychain and defaults), with the run loop on the real clock.
#include "Corvane/SDKEntry.h"
#include "bench/device_bench_support.h"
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
        app.freshHome();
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
BENCHMARK(BM_ColdStartToInitHandler)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
