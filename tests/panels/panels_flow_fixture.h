// The panels' end-to-end tests: the account flows' app (a key window, the sandbox server in-process, the SDK
// activated against it) with the panels shown through the presenter and driven as a player drives them — tap
// an entry, type an address and a code read from the server's development side, read the screen back.
#pragma once

#include "account_flows/account_flows_fixture.h"
#include "platform/uikit/animation.h"
#include "platform/uikit/ui_driver.h"
#include "sdk/panels/account_form_view_controller.h"
#include "sdk/panels/login_choice_view_controller.h"
#include "sdk/ui/popup_presenter.h"
#include "sdk/ui/screen_scale.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace corvane::testing {

// What a panel's completions received.
struct PanelCalls {
    int logins = 0;
    int switches = 0;
    int binds = 0;
    LoginType lastLoginType = 0;
    Value lastData;
    bool lastSuccess = false;
    // Runs inside the login completion, as the panel's creator reacts to a login (the manager closes the
    // panels and asks for the launch popups there).
    std::function<void()> onLogin;
};

class PanelsFlowTest : public AccountFlowsTest {
  protected:
    PopupPresenter& presenter() { return PopupPresenter::sharedManager(); }

    // A login-choice panel of a type with completions that count into `calls`, shown as the manager shows it.
    std::shared_ptr<LoginChoiceViewController> showChoice(std::int32_t type, PanelCalls& calls) {
        auto panel = std::make_shared<LoginChoiceViewController>();
        panel->setType(type);
        panel->accountLoginCompletion = [&calls](LoginType loginType, const Value& data, bool success) {
            ++calls.logins;
            calls.lastLoginType = loginType;
            calls.lastData = data;
            calls.lastSuccess = success;
            if (calls.onLogin) calls.onLogin();
        };
        panel->switchAccountCompletion = [&calls](const Value& data, bool success) {
            ++calls.switches;
            calls.lastData = data;
            calls.lastSuccess = success;
        };
        panel->bindAccountCompletion = [&calls](const Value& data, bool success) {
            ++calls.binds;
            calls.lastData = data;
            calls.lastSuccess = success;
        };
        PopupPresenter::showPanel(panel, type == kEntranceUserCenter);
        uikit::driver::settle();
        return panel;
    }

    // The menu entry showing this title, if it is on screen.
    static std::shared_ptr<MenuCell> entry(const std::string& title) {
        return std::dynamic_pointer_cast<MenuCell>(uikit::driver::findView([&](const uikit::View& view) {
            auto* cell = dynamic_cast<const MenuCell*>(&view);
            return cell && cell->model().title == title;
        }));
    }

    // Taps an entry as a player would; false when nothing took the touch.
    static bool tapEntry(const std::string& title) {
        auto cell = entry(title);
        return cell && uikit::driver::tap(*cell);
    }

    // The titles of the entries on screen, top to bottom.
    static std::vector<std::string> entryTitles() {
        std::vector<std::shared_ptr<MenuCell>> cells;
        for (const auto& view : uikit::driver::visibleViews()) {
            if (auto cell = std::dynamic_pointer_cast<MenuCell>(view)) cells.push_back(cell);
        }
        std::sort(cells.begin(), cells.end(), [](const auto& a, const auto& b) {
            return a->frameInWindow().minY() < b->frameInWindow().minY();
        });
        std::vector<std::string> titles;
        for (const auto& cell : cells) titles.push_back(cell->model().title);
        return titles;
    }

    // The form on top of the presenter's stack, if that is a form.
    std::shared_ptr<AccountFormViewController> topForm() {
        if (!presenter().rootNav) return nullptr;
        return std::dynamic_pointer_cast<AccountFormViewController>(presenter().rootNav->topViewController());
    }

    static std::shared_ptr<uikit::View> byId(const std::string& id) {
        return uikit::driver::findByAccessibilityId(id);
    }

    // Types into a form field found by its accessibility identifier.
    static bool typeInto(const std::string& id, const std::string& text) {
        auto field = std::dynamic_pointer_cast<uikit::TextField>(byId(id));
        return field && uikit::driver::typeInto(*field, text);
    }

    // Taps "get code", waits for the answer and reads the code the server sent.
    std::string getCode(const std::string& username) {
        const int before = requests("/users/sendVerifyCode");
        auto button = byId("form.getCode");
        EXPECT_TRUE(button && uikit::driver::tap(*button));
        EXPECT_TRUE(runUntil([&] { return requests("/users/sendVerifyCode") > before; }));
        settleNetwork();
        return server->latestCode(username).value_or("");
    }

    void tapConfirm() {
        auto confirm = byId("form.confirm");
        ASSERT_TRUE(confirm);
        ASSERT_TRUE(uikit::driver::tap(*confirm));
    }

    // A user record with these sign-ins bound, stored as the logged-in user.
    static void storeUserWith(const Value& fields) {
        Value user = loadUserInfor();
        for (const auto& [key, value] : fields.items()) user[key] = value;
        KeychainStore::saveObject(kUserInforKey, user);
    }
};

}  // namespace corvane::testing
