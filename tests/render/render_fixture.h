// The drawing tests run over the game's key window on a 414 x 896 point phone, with the real text measurer,
// and read pictures back pixel by pixel.
#pragma once

#include "platform/uikit/application.h"
#include "platform/uikit/render/fonts.h"
#include "platform/uikit/render/renderer.h"
#include "platform/uikit/ui_driver.h"
#include "support/app_test.h"

#include <functional>

namespace corvane::testing {

class RenderTest : public AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        setDevice({{"screen", {{"width", 414}, {"height", 896}}}, {"preferredLanguages", {"en-US"}}});
        uikit::render::installTextMeasurer();
        host = showGameWindow();
    }
    void TearDown() override {
        uikit::setTextMeasurer(nullptr);
        AppTest::TearDown();
    }

    static int countPixels(const uikit::render::Picture& p,
                           const std::function<bool(uikit::render::Pixel)>& match) {
        int n = 0;
        for (int y = 0; y < p.height(); ++y) {
            for (int x = 0; x < p.width(); ++x) n += match(p.pixel(x, y)) ? 1 : 0;
        }
        return n;
    }

    static bool near(uikit::render::Pixel p, int r, int g, int b, int tolerance = 24) {
        return p.alpha > 200 && std::abs(p.red - r) <= tolerance && std::abs(p.green - g) <= tolerance &&
               std::abs(p.blue - b) <= tolerance;
    }

    std::shared_ptr<uikit::ViewController> host;
};

}  // namespace corvane::testing
