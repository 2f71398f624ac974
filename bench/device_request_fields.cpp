// Building the common fields of a request: the device attributes, the fingerprint (with a carrier that
// answers at once) and the device id. "FirstRead" removes the stored device id each time, so the
// device-profile hash and the keychain write are in every round.
#include "bench/bench_app.h"
#include "platform/foundation/device_profile.h"
#include "sdk/core/device_fingerprint.h"
#include "sdk/core/device_profile.h"
#include "sdk/core/keychain_store.h"
#include "sdk/net/request_envelope.h"

#include <benchmark/benchmark.h>

namespace {

using corvane::bench::BenchApp;

void setUpDevice() {
    platform::DeviceProfile::override(
        {{"systemVersion", "16.4"},
         {"tracking", {{"status", "denied"}}},
         {"carrier",
          {{"carrierName", "SKTelecom"}, {"mobileCountryCode", "450"}, {"mobileNetworkCode", "05"}}}});
}

void BM_CommonFields(benchmark::State& state) {
    BenchApp app;
    setUpDevice();
    for (auto _ : state) {
        benchmark::DoNotOptimize(corvane::envelope::parameterFields(platform::Value::object()));
    }
}
BENCHMARK(BM_CommonFields)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_CommonFieldsFirstRead(benchmark::State& state) {
    BenchApp app;
    setUpDevice();
    for (auto _ : state) {
        state.PauseTiming();
        corvane::KeychainStore::removeObject("ZQIDFA");
        state.ResumeTiming();
        benchmark::DoNotOptimize(corvane::envelope::parameterFields(platform::Value::object()));
    }
}
BENCHMARK(BM_CommonFieldsFirstRead)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_Fingerprint(benchmark::State& state) {
    BenchApp app;
    setUpDevice();
    for (auto _ : state) benchmark::DoNotOptimize(corvane::DeviceFingerprint::fingerprintJSON());
}
BENCHMARK(BM_Fingerprint)->Unit(benchmark::kMicrosecond);

void BM_ProfileHash(benchmark::State& state) {
    BenchApp app;
    setUpDevice();
    for (auto _ : state) benchmark::DoNotOptimize(corvane::DeviceProfile::deviceProfileHash());
}
BENCHMARK(BM_ProfileHash)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
