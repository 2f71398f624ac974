// Drawing a panel at 3x (1242 x 2688 pixels, a 414 x 896 point phone): the whole screen with the dimmed game
// and the panel, as the demo's window draws every frame. The target is half a 60 Hz frame (8 ms). The first
// draw loads the fonts and decodes the panel's pictures; it is reported on its own before the steady-state
// benchmark.
#include <benchmark/benchmark.h>

#include "bench/bench_app.h"
#include "platform/foundation/run_loop.h"
#include "platform/uikit/render/fonts.h"
#include "platform/uikit/render/renderer.h"
#include "platform/uikit/ui_driver.h"
#include "platform/uikit/view_controller.h"
#include "platform/uikit/window.h"
#include "sdk/panels/login_choice_view_controller.h"
#include "sdk/ui/popup_presenter.h"

#include <chrono>
#include <cstdio>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

struct Scene {
    corvane::bench::BenchApp app;
    std::shared_ptr<uikit::Window> window;

    Scene() {
        const fs::path bundle = fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "Demo.app" /
                                "VeskelImage.bundle";
        fs::create_directory_symlink(
            bundle, fs::path(platform::Bundle::mainBundle()->bundlePath()) / "VeskelImage.bundle");
        platform::Bundle::setMainBundlePath(platform::Bundle::mainBundle()->bundlePath());
        platform::DeviceProfile::override({{"screen", {{"width", 414}, {"height", 896}}},
                                           {"preferredLanguages", platform::Value::array({"ko-KR"})}});
        platform::RunLoop::main().useVirtualTime(true);
        uikit::render::installTextMeasurer();
        auto root = std::make_shared<uikit::ViewController>();
        window = std::make_shared<uikit::Window>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        // The first-login panel, as the game's first login opens it: the title and every sign-in entry.
        auto panel = std::make_shared<corvane::LoginChoiceViewController>();
        panel->setType(5);
        corvane::PopupPresenter::showPanel(panel, false);
        uikit::driver::settle();
    }
};

Scene& scene() {
    static Scene* s = new Scene();
    return *s;
}

void BM_DrawPanelAt3x(benchmark::State& state) {
    scene();
    for (auto _ : state) {
        auto picture = uikit::render::renderScreen(3);
        benchmark::DoNotOptimize(picture.data());
    }
}
BENCHMARK(BM_DrawPanelAt3x)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    scene();
    const auto start = std::chrono::steady_clock::now();
    auto first = uikit::render::renderScreen(3);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("first draw of the panel at 3x (%d x %d, fonts and pictures loaded): %.2f ms\n",
                first.width(), first.height(), ms);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
