#include "Corvane/SDKManager.h"

#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/system_log.h"
#include "platform/uikit/progress_hud.h"
#include "sdk/account/account_service.h"
#include "sdk/account/facebook_bridge.h"
#include "sdk/api/call_rules.h"
#include "sdk/api/credit_signal.h"
#include "sdk/api/login_panels.h"
#include "sdk/api/purchase_reports.h"
#include "sdk/core/errors.h"
#include "sdk/core/keychain_store.h"
#include "sdk/core/sdk_context.h"
#include "sdk/device/activation_service.h"
#include "sdk/device/event_tracker.h"
#include "sdk/pay/credited_transactions.h"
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

// The error a purchase outcome stands for: by the coordinator's "state", or by the IAPManager path's "Code"
// when the outcome has no state; None for a credit (and its twin), a restore and an outcome that is no
// failure.
Error purchaseError(const Value& notification) {
    const Value& result = platform::field(notification, "Result");
    const Value& state = platform::field(notification, "state");
    ErrorCode code = ErrorCode::None;
    if (!state.is_null()) {
        switch (platform::integerValue(state).value_or(0)) {
            case 3:
                code = ErrorCode::Cancelled;
                break;
            case 4:
                code = ErrorCode::AlreadyVerified;
                break;
            case 5:
                code = ErrorCode::ReceiptCheckFailed;
                break;
            case 6:
                code = ErrorCode::StoreUnavailable;
                break;
            case 7:
                code = ErrorCode::CreditNotConfirmed;
                break;
            case 8:
                code = ErrorCode::OrderNotCreated;
                break;
            case 9:
                code = ErrorCode::ProductNotFound;
                break;
            default:
                break;
        }
    } else {
        switch (platform::integerValue(platform::field(result, "Code")).value_or(6)) {
            case 0:
                code = ErrorCode::StoreUnavailable;
                break;
            case 1:
                code = ErrorCode::PaymentsNotAllowed;
                break;
            case 2:
                code = ErrorCode::NoProductId;
                break;
            case 3:
                code = ErrorCode::ProductNotFound;
                break;
            case 4:
                code = ErrorCode::PaymentFailed;
                break;
            case 5:
                code = ErrorCode::Cancelled;
                break;
            case 7:
                code = ErrorCode::CreditNotConfirmed;
                break;
            case 8:
                code = ErrorCode::NoOrderNumber;
                break;
            default:
                break;
        }
    }
    if (code == ErrorCode::None) return Error();
    // The server's own word when it answered: its message and code.
    Error error = errors::make(code, platform::scalarText(platform::field(result, "msg")).value_or(""));
    if (code == ErrorCode::StoreUnavailable && error.detail.empty()) {
        error.detail = platform::scalarText(platform::field(result, "error")).value_or("");
    }
    error.serverCode = platform::integerValue(platform::field(result, "code")).value_or(0);
    return error;
}

// A failure's result carries its error (one the purchase path attached already is kept).
Value resultForGame(const Value& notification) {
    const Value& result = platform::field(notification, "Result");
    if (platform::field(result, errors::kErrorKey).is_object()) return result;
    const Error error = purchaseError(notification);
    return error ? errors::withError(result, error) : result;
}

void deliverPurchaseResult(const Value& notification) {
    const std::string message = platform::textForm(platform::field(notification, "Msg"));
    const Value result = resultForGame(notification);
    tellGame([&](PlatformDelegate& game) { game.payFinished(message, result); });
    if (!isCreditNotification(notification)) return;
    for (const auto& event : purchaseEventsOf(result, loadConfigInfor())) {
        SDKManager::shared().reportPurchaseEvent(event.name, event.amount);
    }
}

// The customer-service page with the page's parameters and `fields`. Before initSDK gave an activation
// address there is no page of the game's to open: the call is refused (logged) rather than opening the
// built-in one.
void openServicePage(const Value& fields) {
    if (auto error = api::threadProblem()) return api::refuse("openCustomerService", *error);
    if (auto error = api::initialisationProblem()) return api::refuse("openCustomerService", *error);
    if (auto address = SDKUtils::customerServiceAddress(fields)) {
        ui::openInAppPage(*address);
        return;
    }
    api::refuse("openCustomerService",
                errors::make(ErrorCode::NotInitialized, "no customer-service address to open"));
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
    // After the path's own payFinished calls for the credit.
    platform::NotificationCenter::defaultCenter().addObserver(
        pay::kCreditSignalNotification, [](const platform::Notification&) {
            if (platform::RunLoop::isMainThread()) {
                api::signalPendingCredits();
            } else {
                platform::dispatchAsyncMain([] { api::signalPendingCredits(); });
            }
        });
}

void SDKManager::showLogin() {
    std::optional<Error> refusal = api::threadProblem();
    if (!refusal) refusal = api::delegateProblem();
    if (refusal && refusal->code == ErrorCode::NoDelegate) return api::refuse("showLogin", *refusal);
    if (!refusal) refusal = api::initialisationProblem();
    if (refusal) {
        return api::refuse("showLogin", *refusal, [error = *refusal] {
            tellGame([&](PlatformDelegate& game) {
                game.loginFinished(errors::withError(Value(), error), false);
            });
        });
    }
    api::signalPendingCredits();
    startLogin(true);
}

void SDKManager::logout() {
    if (auto error = api::threadProblem()) return api::refuse("logout", *error);
    KeychainStore::removeObject(kUserInforKey);
    tellGame([](PlatformDelegate& game) { game.logoutFinished(); });
}

void SDKManager::showUserCenter(const RoleInfo& role) {
    std::optional<Error> refusal = api::threadProblem();
    if (!refusal) refusal = api::delegateProblem();
    if (refusal) return api::refuse("showUserCenter", *refusal);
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

namespace {

// Why a pay call cannot run, in the order a game meets the causes.
std::optional<Error> payProblem(const PayOrder& order) {
    if (auto error = api::delegateProblem()) return error;
    if (!sdkIsReady()) return errors::make(ErrorCode::NotInitialized, "initSDK has not succeeded");
    if (!platform::hasEntries(loadUserInfor())) return errors::make(ErrorCode::NotLoggedIn);
    if (order.productid.value_or("").empty()) return errors::make(ErrorCode::NoProductId);
    return std::nullopt;
}

}  // namespace

void SDKManager::pay(const PayOrder& order) {
    std::optional<Error> refusal = api::threadProblem();
    if (!refusal) refusal = payProblem(order);
    if (refusal) {
        // Answered as an order that could not be made, with that outcome's message, so a game that reads only
        // the message still sees a failed purchase; nothing is ordered or paid.
        if (refusal->code == ErrorCode::NoDelegate) return api::refuse("pay", *refusal);
        return api::refuse("pay", *refusal, [error = *refusal] {
            tellGame([&](PlatformDelegate& game) {
                game.payFinished("订单生产失败", errors::withError(Value(), error));
            });
        });
    }
    api::signalPendingCredits();
    PurchaseCoordinator::shared().startPurchase(order);
}

void SDKManager::shareToFacebook() {
    std::optional<Error> refusal = api::threadProblem();
    if (!refusal) refusal = api::delegateProblem();
    if (refusal && refusal->code == ErrorCode::NoDelegate) return api::refuse("shareToFacebook", *refusal);
    if (refusal) {
        return api::refuse("shareToFacebook", *refusal, [error = *refusal] {
            tellGame([&](PlatformDelegate& game) { game.shareFinished(errors::withError(Value(), error)); });
        });
    }
    FacebookBridge::shareFromConfig(
        [](const Value& result) { tellGame([&](PlatformDelegate& game) { game.shareFinished(result); }); });
}

void SDKManager::openCustomerService() {
    openServicePage(Value::object());
}

void SDKManager::openCustomerService(const RoleInfo& role) {
    // A detail the game left out is left out of the page's parameters.
    openServicePage(roleServiceFields(role));
}

void SDKManager::openPrivacyPage() {
    if (auto error = api::threadProblem()) return api::refuse("openPrivacyPage", *error);
    if (auto url = platform::nonEmptyText(platform::path(loadConfigInfor(), {"google", "privacy"}))) {
        ui::openInAppPage(*url);
    }
}

void SDKManager::reportPurchaseEvent(const std::string& name, double amount) {
    if (auto error = api::threadProblem()) return api::refuse("reportPurchaseEvent", *error);
    EventTracker::reportEvent(name, amount);
}

}  // namespace corvane
