/*
 * Builds a LoginChoiceViewController of a given entrance type, moves the game's three handlers
 * into it and presents it through PopupPresenter::showPanel: with the flag false for the
 * first-login panel, and true for the user center after the role is copied into the panel.
 */
#include "sdk/panels/panel_entries.h"

#include "sdk/ui/popup_presenter.h"

namespace corvane {
namespace {

// The handlers are moved out, so each PanelHandlers value is spent on exactly one panel.
std::shared_ptr<LoginChoiceViewController> makePanel(std::int32_t type, PanelHandlers handlers) {
    auto panel = std::make_shared<LoginChoiceViewController>();
    panel->setType(type);
    panel->accountLoginCompletion = std::move(handlers.login);
    panel->switchAccountCompletion = std::move(handlers.switched);
    panel->bindAccountCompletion = std::move(handlers.bound);
    return panel;
}

}  // namespace

std::shared_ptr<LoginChoiceViewController> showFirstLoginPanel(PanelHandlers handlers) {
    auto panel = makePanel(kEntrancePanelLogin, std::move(handlers));
    PopupPresenter::showPanel(panel, false);
    return panel;
}

std::shared_ptr<LoginChoiceViewController> showUserCenter(const RoleInfo& role, PanelHandlers handlers) {
    auto panel = makePanel(kEntranceUserCenter, std::move(handlers));
    panel->userModel = role;
    PopupPresenter::showPanel(panel, true);
    return panel;
}

}  // namespace corvane
