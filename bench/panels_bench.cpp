// Opening the first-login panel: the panel built, its pictures read from the resource bundle and laid out in
// the presenter's square, as the game's first "login" shows it. Cold is the first open of the process in a
// fresh installation (the pictures are decrypted into the Documents cache on the way); warm is every open
// after that. The warm open should stay far under one 60 Hz frame (16 ms).
//
// The built VeskelImage.bundle is found beside the benchmark (../Demo.app/VeskelImage.bundle) unless
// CORVANE_RESOURCE_BUNDLE_DIR names another one.
#include <benchmark/benchmark.h>

#include "platform/foundation/app_sandbox.h"
#include "platform/foundation/device_profile.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/system_log.h"
#include "platform/uikit/application.h"
#include "platform/uikit/view_controller.h"
#include "platform/uikit/window.h"
#include "sdk/panels/login_choice_view_controller.h"
#include "sdk/ui/popup_presenter.h"

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace {

namespace fs = std::filesystem;

class DiscardingSink : public platform::LogSink {
  public:
    void write(std::string_view) override {}
};

fs::path builtBundle() {
    if (const char* dir = std::getenv("CORVANE_RESOURCE_BUNDLE_DIR"); dir != nullptr && *dir != '\0')
        return dir;
    return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "Demo.app" / "VeskelImage.bundle";
}

// A throwaway app with the built resource bundle and the game's key window.
struct PanelApp {
    PanelApp() {
        root = fs::temp_directory_path() / ("corvane-panels-bench-" + std::to_string(::getpid()));
        fs::create_directories(root / "Bench.app");
        fs::create_directory_symlink(builtBundle(), root / "Bench.app" / "VeskelImage.bundle");
        platform::Bundle::setMainBundlePath((root / "Bench.app").string());
        platform::AppSandbox::setHome((root / "home").string());
        platform::DeviceProfile::override({{"preferredLanguages", {"en-US"}}});
        platform::setLogSink(std::make_shared<DiscardingSink>());
        platform::RunLoop::main().useVirtualTime(true);
        window = std::make_shared<uikit::Window>();
        window->setRootViewController(std::make_shared<uikit::ViewController>());
        window->makeKeyAndVisible();
    }
    ~PanelApp() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    fs::path root;
    std::shared_ptr<uikit::Window> window;
};

PanelApp& app() {
    static PanelApp instance;
    return instance;
}

void openFirstLoginPanel() {
    auto panel = std::make_shared<corvane::LoginChoiceViewController>();
    panel->setType(5);
    corvane::PopupPresenter::showPanel(panel, false);
    uikit::Application::shared().layoutIfNeeded();
    benchmark::DoNotOptimize(panel->menuButtons().size());
}

void closePanel() {
    corvane::PopupPresenter::dismissAnimated(false, nullptr);
    platform::RunLoop::main().runFor(platform::seconds(1));
}

void BM_OpenFirstLoginPanelCold(benchmark::State& state) {
    app();
    for (auto _ : state) {
        openFirstLoginPanel();
        state.PauseTiming();
        closePanel();
        state.ResumeTiming();
    }
}
// Registered first and run once: the first open of the process.
BENCHMARK(BM_OpenFirstLoginPanelCold)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_OpenFirstLoginPanelWarm(benchmark::State& state) {
    app();
    openFirstLoginPanel();
    closePanel();
    for (auto _ : state) {
        openFirstLoginPanel();
        state.PauseTiming();
        closePanel();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenFirstLoginPanelWarm)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
