// SDKManager: what the game calls after SDKEntry::initSDK — login, logout, the user center, purchases,
// sharing, the customer-service and privacy pages, and purchase reports. It answers through the game's
// PlatformDelegate.
//
// Call it on the main thread only. Every operation returns at once; answers come later on the main thread.
//
// A call that cannot run fails at once and loudly: a log line at level Error (Corvane/Log.h) and, where the
// call has an answer, that answer with its corvane::Error, on the main thread:
//   showLogin       loginFinished({"error": ...}, false): off the main thread (WrongThread), before an
//                   accepted initSDK (NotInitialized; never the built-in development address)
//   pay             payFinished("订单生产失败", {"error": ...}): off the main thread, before initSDK has
//                   succeeded (NotInitialized), without a logged-in player (NotLoggedIn), without a product
//                   id (NoProductId); nothing is ordered or paid
//   shareToFacebook shareFinished({"error": ...}) off the main thread
// With no delegate set, showLogin, showUserCenter, pay and shareToFacebook are refused with the log line
// alone (NoDelegate): nobody could hear their answer. Other calls made off the main thread are refused with
// the log line.
#pragma once

#include "Corvane/Dictionary.h"
#include "Corvane/Export.h"
#include "Corvane/PayOrder.h"
#include "Corvane/PlatformDelegate.h"
#include "Corvane/RoleInfo.h"

#include <memory>
#include <string>

namespace corvane {

class CORVANE_API SDKManager {
  public:
    static SDKManager& shared();

    // Held weakly: the SDK never keeps the game's delegate alive.
    std::weak_ptr<PlatformDelegate> delegate;

    // Logs the stored account in silently, or opens the login panel when nobody is stored. Activates first
    // when initialisation has not succeeded yet (a progress indicator shows meanwhile).
    void showLogin();

    // Forgets the logged-in user, then calls logoutFinished.
    void logout();

    // Opens the user center for the player's role (bind sign-in methods, switch accounts, customer service).
    void showUserCenter(const RoleInfo& role);

    // Buys order.productid; every outcome reaches payFinished, and a credit reaches purchaseCredited once.
    void pay(const PayOrder& order);

    // Shares the content the publisher configured; the outcome reaches shareFinished.
    void shareToFacebook();

    // Opens the customer-service page, with the role's details when the game gives them. Does nothing when
    // the publisher configured no customer-service address.
    void openCustomerService();
    void openCustomerService(const RoleInfo& role);

    // Opens the privacy policy the publisher configured, if any.
    void openPrivacyPage();

    // Reports a purchase event to the attribution service (amount in whole currency units; 0 for none).
    void reportPurchaseEvent(const std::string& name, double amount);

    SDKManager(const SDKManager&) = delete;
    SDKManager& operator=(const SDKManager&) = delete;

  private:
    SDKManager();
};

}  // namespace corvane
