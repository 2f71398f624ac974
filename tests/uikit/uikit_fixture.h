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
        window = std::make_shared<uikit::Window>();
        root = std::make_shared<uikit::ViewController>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        uikit::driver::settle();
    }

    std::shared_ptr<uikit::Window> window;
    std::shared_ptr<uikit::ViewController> root;
};

}  // namespace corvane::testing
