// UserCenter: the menu logic behind LoginChoiceViewController — which entries each panel type lists, how each
// entry looks (bound entries grey and inert on the bind panel), and what a tap does: push the bind or switch
// panel, open the customer-service or community page, push the e-mail or phone form, run Sign in with Apple
// or Google and then bind, log in or switch, or log in as a guest. Completions capture the panel weakly, so a
// dismissed stack is released even while a flow it started is still running. Main thread only.
#pragma once

#include "sdk/panels/menu_cell.h"
#include "sdk/panels/menu_item.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace corvane {

class LoginChoiceViewController;

class UserCenter {
  public:
    // The entries of a panel type, top to bottom.
    static std::vector<std::int32_t> entriesForPanel(std::int32_t panelType);
    static std::vector<std::shared_ptr<MenuCell>> buttonsForPanel(const LoginChoiceViewController& panel);
    static std::optional<MenuItem> itemForEntry(std::int32_t entry, const LoginChoiceViewController& panel);
    static std::shared_ptr<MenuCell> buttonWithItem(const MenuItem& item);

    // Performs the entry's action and returns at once. roleChangeCompletion runs after a successful binding,
    // so that the panel rebuilds its menu.
    static void handleMenuTap(const std::shared_ptr<MenuCell>& button,
                              const std::shared_ptr<LoginChoiceViewController>& panel,
                              std::function<void()> roleChangeCompletion);

    // The grey of an entry already bound.
    static constexpr uikit::Color kBoundGrey = uikit::Color::rgb255(200, 200, 200);
};

}  // namespace corvane
