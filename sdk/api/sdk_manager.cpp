#include "Corvane/SDKManager.h"

#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/system_log.h"
#include "platform/uikit/progress_hud.h"
#include "sdk/account/account_service.h"
#include "sdk/account/facebook_bridge.h"
#include "sdk/api/login_panels.h"
#include "sdk/api/purchase_reports.h"
#include "sdk/core/keychain_store.h"
#include "sdk/core/sdk_context.h"
#include "sdk/device/activation_service.h"
#include "sdk/device/event_tracker.h"
#include "sdk/pay/order_models.h"
#include "sdk/pay/purchase_coordinator.h"
#include "sdk/ui/sdk_utils.h"
#include "sdk/ui/web_pages.h"

#include <utility>

namespace corvane {

using platform::Value;

namespace {

constexpr const char* kPurchaseNotification = "IAPResult";

// Answers to the game go to its delegate while it is alive; with none set they are dropped.
template <class Call>
void tellGame(Call&& call) {
    if (auto delegate = SDKManager::shared().delegate.lock()) call(*delegate);
}

bool sdkIsReady() {
    return SDKContext::shared().isSDKInitSuccess && platform::hasEntries(loadConfigInfor());
}

bool userIsStored() {
    return KeychainStore::loadObject(kUserInforKey).has_value();
}

bool boundToSignInOtherThanFacebook() {
    const SDKContext& context = SDKContext::shared();
    return context.isBindEmail() || context.isBindPhone() || context.isBindGoogle() ||
           context.isBindAppleID();
}

// One login chain at a time: while the activation that showLogin started runs, further showLogin calls do
// nothing, so a player's double tap neither shows two progress indicators nor logs in twice.
bool activationRunning = false;

void startLogin(bool mayActivate);

void loginSucceeded(const Value& user) {
    tellGame([&](PlatformDelegate& game) { game.loginFinished(user, true); });
    checkLaunchPopups();
}

LoginPanelCompletions firstLoginCompletions() {
    LoginPanelCompletions completions;
    completions.accountLogin = [](const Value& data, bool success) {
        if (!success) return;
        // A guest (or an account bound only to Facebook) keeps the panel, whose bind form is the way on.
        if (boundToSignInOtherThanFacebook()) dismissLoginPanels();
        loginSucceeded(data);
    };
    completions.switchAccount = [](const Value& data, bool success) {
        if (!success) return;
        platform::systemLog("切换账号 无回调");
        tellGame([&](PlatformDelegate& game) { game.loginFinished(data, true); });
        dismissLoginPanels();
    };
    completions.bindAccount = [](const Value& data, bool success) {
        if (!success) return;
        tellGame([&](PlatformDelegate& game) { game.bindFinished(data); });
        dismissLoginPanels();
    };
    return completions;
}

void loginStoredUser() {
    AccountService::autoLogin([](bool success, const Value& data, std::int64_t code, const std::string&) {
        if (success) {
            loginSucceeded(data);
            return;
        }
        // The server refused the stored session (an answered code): the player logs in anew, as if nobody
        // were stored. Any other failure (the server not reached, or too busy or failing to answer, whatever
        // its body says) leaves a stored session that may still be good: nothing opens, because a guest
        // taken from the panel would replace the stored guest for good.
        if (AccountService::isAnsweredCode(code)) presentFirstLoginPanel(firstLoginCompletions());
    });
}

void activateThenLogin() {
    activationRunning = true;
    uikit::ProgressHUD::show();
    ActivationService::activate([](const Value& config) {
        activationRunning = false;
        uikit::ProgressHUD::dismiss();
        // Once only: a configuration that was received but could not be kept would otherwise activate
        // forever.
        if (platform::hasEntries(config)) startLogin(false);
    });
    if (!SDKContext::shared().isCountrySuccess) ActivationService::loadCountries();
}

void startLogin(bool mayActivate) {
    if (activationRunning) return;
    if (sdkIsReady()) {
        if (userIsStored()) {
            loginStoredUser();
        } else {
            presentFirstLoginPanel(firstLoginCompletions());
        }
        return;
    }
    if (mayActivate) activateThenLogin();
}

void deliverPurchaseResult(const Value& notification) {
    const std::string message = platform::textForm(platform::field(notification, "Msg"));
    const Value& result = platform::field(notification, "Result");
    tellGame([&](PlatformDelegate& game) { game.payFinished(message, result); });
    if (!isCreditNotification(notification)) return;
    for (const auto& event : purchaseEventsOf(result, loadConfigInfor())) {
        SDKManager::shared().reportPurchaseEvent(event.name, event.amount);
    }
}

}  // namespace

SDKManager& SDKManager::shared() {
    static SDKManager* manager = new SDKManager();
    return *manager;
}

SDKManager::SDKManager() {
    platform::NotificationCenter::defaultCenter().addObserver(
        kPurchaseNotification, [](const platform::Notification& notification) {
            // The purchase paths post on the main thread; the game hears on it whatever happens.
            if (platform::RunLoop::isMainThread()) {
                deliverPurchaseResult(notification.userInfo);
            } else {
                platform::dispatchAsyncMain(
                    [object = notification.userInfo] { deliverPurchaseResult(object); });
            }
        });
}

void SDKManager::showLogin() {
    startLogin(true);
}

void SDKManager::logout() {
    KeychainStore::removeObject(kUserInforKey);
    tellGame([](PlatformDelegate& game) { game.logoutFinished(); });
}

void SDKManager::showUserCenter(const RoleInfo& role) {
    LoginPanelCompletions completions;
    completions.switchAccount = [](const Value& data, bool success) {
        // A failed switch leaves the player on the account they had: the game must not hear of a new one.
        if (!success) return;
        tellGame([](PlatformDelegate& game) { game.logoutFinished(); });
        tellGame([&](PlatformDelegate& game) { game.loginFinished(data, true); });
        dismissLoginPanels();
    };
    completions.bindAccount = [](const Value& data, bool) {
        tellGame([&](PlatformDelegate& game) { game.bindFinished(data); });
    };
    presentUserCenter(role, std::move(completions));
}

void SDKManager::pay(const PayOrder& order) {
    PurchaseCoordinator::shared().startPurchase(order);
}

void SDKManager::shareToFacebook() {
    FacebookBridge::shareFromConfig(
        [](const Value& result) { tellGame([&](PlatformDelegate& game) { game.shareFinished(result); }); });
}

void SDKManager::openCustomerService() {
    if (auto address = SDKUtils::customerServiceAddress(Value::object())) ui::openInAppPage(*address);
}

void SDKManager::openCustomerService(const RoleInfo& role) {
    // A detail the game left out is left out of the page's parameters.
    if (auto address = SDKUtils::customerServiceAddress(roleServiceFields(role))) ui::openInAppPage(*address);
}

void SDKManager::openPrivacyPage() {
    if (auto url = platform::nonEmptyText(platform::path(loadConfigInfor(), {"google", "privacy"}))) {
        ui::openInAppPage(*url);
    }
}

void SDKManager::reportPurchaseEvent(const std::string& name, double amount) {
    EventTracker::reportEvent(name, amount);
}

}  // namespace corvane
