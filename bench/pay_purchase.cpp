// From startPurchase to the credit notification, against the loopback sandbox server with a store that
// answers at once (target: median at most 30 ms). Counters give the split: order creation (start to the
// product request), store (product lookup and payment, up to the verification request), verification (request
// to the credit).
#include "bench_app.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/system_log.h"
#include "sandbox/server.h"
#include "sdk/account/account_service.h"
#include "sdk/core/keychain_store.h"
#include "sdk/core/sdk_context.h"
#include "sdk/net/api_client.h"
#include "sdk/pay/purchase_coordinator.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <mutex>

namespace {

using Clock = std::chrono::steady_clock;

// Notes when the purchase passes its two inner marks.
struct Marks : platform::LogSink {
    void write(std::string_view line) override {
        std::lock_guard lock(mutex);
        if (line.find("开始请求可销售商品") != std::string_view::npos) ordered = Clock::now();
        if (line.find("Purchase verification sent") != std::string_view::npos) sent = Clock::now();
    }
    std::mutex mutex;
    Clock::time_point ordered, sent;
};

void BM_PurchaseToCredit(benchmark::State& state) {
    corvane::bench::BenchApp app;
    platform::AppSandbox::writeFileAtomically(
        platform::Bundle::mainBundle()->bundlePath() + "/StoreCatalog.json",
        R"({"products": [{"productId": "gem.100", "type": "consumable", "price": "0.99"}]})");
    platform::Bundle::setMainBundlePath(platform::Bundle::mainBundle()->bundlePath());
    sandbox::ServerOptions options;
    options.quiet = true;
    sandbox::Server server(options);
    // The server sells for the bench app: its bundle id and the one product it buys.
    if (!server.start() ||
        !server.patchConfigJson(
            R"({"orders": {"bundle_id": "com.corvane.bench", "products": {"gem.100": 99}}})")) {
        state.SkipWithError("the sandbox server did not start");
        return;
    }
    auto& loop = platform::RunLoop::main();
    corvane::SDKContext::shared().GameID = "1001";
    corvane::SDKContext::shared().loginUrl = server.baseUrl();
    bool ready = false;
    corvane::APIClient::requestActivation(
        {{"actived", "0"}}, [&](bool ok, const platform::Value& data, int, const std::string&) {
            if (ok) corvane::KeychainStore::saveObject(corvane::kConfigInforKey, data);
            corvane::AccountService::createGuestAccount(
                [&](bool, const platform::Value&, std::int64_t, const std::string&) { ready = true; });
        });
    loop.runUntil([&] { return ready; });

    auto marks = std::make_shared<Marks>();
    platform::setLogSink(marks);
    int credits = 0;
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        corvane::kIAPResultNotification, [&](const platform::Notification& n) {
            if (!n.userInfo.contains("state") &&
                platform::textForm(platform::path(n.userInfo, {"Result", "Code"})) == "6") {
                ++credits;
            }
        });
    corvane::PayOrder order;
    order.productid = "gem.100";
    order.money = "0.99";
    double orderMs = 0, storeMs = 0, verifyMs = 0;
    for (auto _ : state) {
        const int before = credits;
        const auto start = Clock::now();
        corvane::PurchaseCoordinator::shared().startPurchase(order);
        loop.runUntil([&] { return credits > before; });
        const auto end = Clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        std::lock_guard lock(marks->mutex);
        orderMs += std::chrono::duration<double, std::milli>(marks->ordered - start).count();
        storeMs += std::chrono::duration<double, std::milli>(marks->sent - marks->ordered).count();
        verifyMs += std::chrono::duration<double, std::milli>(end - marks->sent).count();
        loop.runFor(platform::seconds(0.001));
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["order_ms"] = orderMs / n;
    state.counters["store_ms"] = storeMs / n;
    state.counters["verify_ms"] = verifyMs / n;
    platform::NotificationCenter::defaultCenter().removeObserver(token);
    platform::setLogSink(nullptr);
}
BENCHMARK(BM_PurchaseToCredit)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(50)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
