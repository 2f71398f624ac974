// What an engine that owns its loop pays for Corvane each frame:
//  - the idle frame: FramePump::runFrame with no SDK work pending, alone and with the overlay's check and
//  update
//    (nothing shown), in microseconds;
//  - a panel's overlay update: the first-login panel on a 414 x 896 point phone at 3x (1242 x 2688 pixels),
//  one
//    of its texts changed, then Overlay::update (the walk, the drawing, the changed region found and turned
//    into RGBA), against half a 60 Hz frame (8.3 ms); and the same update when the whole overlay is new (a
//    new size), the most it can cost.
#include <benchmark/benchmark.h>

#include "Corvane/Corvane.h"
#include "bench/bench_app.h"
#include "platform/uikit/label.h"
#include "platform/uikit/ui_driver.h"
#include "sdk/panels/login_choice_view_controller.h"
#include "sdk/ui/popup_presenter.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

constexpr double kScale = 3;

struct Stage {
    corvane::bench::BenchApp app;

    Stage() {
        const fs::path bundle = fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "Demo.app" /
                                "VeskelImage.bundle";
        fs::create_directory_symlink(
            bundle, fs::path(platform::Bundle::mainBundle()->bundlePath()) / "VeskelImage.bundle");
        platform::Bundle::setMainBundlePath(platform::Bundle::mainBundle()->bundlePath());
        platform::DeviceProfile::override({{"preferredLanguages", platform::Value::array({"en-US"})}});
        corvane::Overlay::setSize(414, 896, kScale);
        settle();
    }

    // Frames until nothing is left to run or draw.
    static void settle() {
        for (int still = 0; still < 3;) {
            const auto frame = corvane::FramePump::runFrame();
            const bool redraw = corvane::Overlay::needsRedraw();
            corvane::Overlay::update();
            still = frame.workRemains || redraw || frame.tasksRun > 0 ? 0 : still + 1;
        }
    }

    // The first-login panel, as a first login opens it, standing still.
    void showPanel() {
        auto panel = std::make_shared<corvane::LoginChoiceViewController>();
        panel->setType(5);
        corvane::PopupPresenter::showPanel(panel, false);
        const auto start = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - start < std::chrono::seconds(2)) {
            corvane::FramePump::runFrame();
            corvane::Overlay::update();
        }
        settle();
        title = std::dynamic_pointer_cast<uikit::Label>(uikit::driver::findView([](const uikit::View& view) {
            const auto* label = dynamic_cast<const uikit::Label*>(&view);
            return label && !label->text().empty();
        }));
    }

    std::shared_ptr<uikit::Label> title;
};

Stage& stage() {
    static auto* s = new Stage();
    return *s;
}

// The stage with the panel up: the benchmarks run in the order they were registered, so the idle frames are
// measured before the panel goes up.
Stage& panelStage() {
    static Stage& s = []() -> Stage& {
        stage().showPanel();
        if (!stage().title) {
            std::fprintf(stderr, "the first-login panel did not show\n");
            std::exit(1);
        }
        return stage();
    }();
    return s;
}

void BM_IdleFrameCall(benchmark::State& state) {
    stage();
    for (auto _ : state) benchmark::DoNotOptimize(corvane::FramePump::runFrame());
}

void BM_IdleFrameWithOverlay(benchmark::State& state) {
    stage();
    for (auto _ : state) {
        benchmark::DoNotOptimize(corvane::FramePump::runFrame());
        if (corvane::Overlay::needsRedraw()) benchmark::DoNotOptimize(corvane::Overlay::update());
    }
}

void BM_PanelStandingStill(benchmark::State& state) {
    panelStage();
    for (auto _ : state) {
        benchmark::DoNotOptimize(corvane::FramePump::runFrame());
        if (corvane::Overlay::needsRedraw()) benchmark::DoNotOptimize(corvane::Overlay::update());
    }
}

void BM_PanelTextChangedUpdate(benchmark::State& state) {
    auto& title = panelStage().title;
    bool flip = false;
    for (auto _ : state) {
        title->setText(flip ? "Welcome back" : "Welcome");
        flip = !flip;
        const corvane::OverlayFrame frame = corvane::Overlay::update();
        benchmark::DoNotOptimize(frame.pixels);
    }
}

void BM_PanelWholeOverlayUpdate(benchmark::State& state) {
    panelStage();
    for (auto _ : state) {
        corvane::Overlay::setSize(414, 896, kScale);
        const corvane::OverlayFrame frame = corvane::Overlay::update();
        benchmark::DoNotOptimize(frame.pixels);
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    stage();
    benchmark::RegisterBenchmark("BM_IdleFrameCall", BM_IdleFrameCall)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_IdleFrameWithOverlay", BM_IdleFrameWithOverlay)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_PanelStandingStill", BM_PanelStandingStill)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_PanelTextChangedUpdate", BM_PanelTextChangedUpdate)
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark("BM_PanelWholeOverlayUpdate", BM_PanelWholeOverlayUpdate)
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
    benchmark::RunSpecifiedBenchmarks();
    std::printf("half a 60 Hz frame: 8.33 ms\n");
    benchmark::Shutdown();
    return 0;
}
