// A key window with a plain root controller over the app test harness, for the UIKit stand-in's tests.
#pragma once

#include "platform/uikit/application.h"
#include "platform/uikit/ui_driver.h"
#include "platform/uikit/view_controller.h"
#include "platform/uikit/window.h"
#include "support/app_test.h"

#include <memory>

namespace corvane::testing {

class UIKitTest : public AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        root = showGameWindow();
        window = gameWindow();
    }

    std::shared_ptr<uikit::Window> window;
    std::shared_ptr<uikit::ViewController> root;
};

}  // namespace corvane::testing
