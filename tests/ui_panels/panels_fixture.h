// The panel machinery's tests run over a key window whose root controller hosts the panels, as the game's
// does.
#pragma once

#include "platform/uikit/application.h"
#include "platform/uikit/ui_driver.h"
#include "platform/uikit/view_controller.h"
#include "platform/uikit/window.h"
#include "support/app_test.h"

#include <memory>

namespace corvane::testing {

class PanelsTest : public AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        host = showGameWindow();
        window = gameWindow();
    }

    std::shared_ptr<uikit::Window> window;
    std::shared_ptr<uikit::ViewController> host;
};

}  // namespace corvane::testing
