// PlatformDelegate: how the SDK answers the game after initialisation. The game implements it and hands it to
// SDKManager::shared().delegate; the SDK holds it weakly, so the game keeps it alive. Every call is made on
// the main thread. While no delegate is set (or it has gone away) the SDK drops its answers.
//
// Override what the game needs; the others do nothing.
//
// Failures carry an "error" object inside the dictionary they come with (Corvane/Error.h; read it with
// errorOf). loginFinished is sent with success false only for a showLogin that could not run at all.
//
// Granting purchased items: grant on purchaseCredited, never on payFinished. purchaseCredited comes exactly
// once per credited store transaction, also across launches (after a crash between the credit and its
// bookkeeping, or when the credit is confirmed only at a later start), while payFinished reports every
// outcome and one credit reaches it twice with "Code" "6" (the credit and its state-2 twin). The game's own
// server hears of the same credit from the publisher's server (the server-to-server notice): that notice is
// the authority for what the player owns; purchaseCredited is the prompt to show it.
#pragma once

#include "Corvane/Credit.h"
#include "Corvane/Dictionary.h"
#include "Corvane/Export.h"

#include <string>

namespace corvane {

class CORVANE_API PlatformDelegate {
  public:
    virtual ~PlatformDelegate();

    // A login, silent login or account switch succeeded. `user` is the logged-in user as the server returned
    // it (uid, username, token, bound sign-ins, ...); `success` is always true when sent.
    virtual void loginFinished(const Dictionary& user, bool success);

    // A sign-in method was bound to the player's account; `result` is the updated user.
    virtual void bindFinished(const Dictionary& result);

    // The player is logged out: the game called logout, or the player switched accounts in the user center
    // (then loginFinished follows at once with the new account).
    virtual void logoutFinished();

    // Every purchase outcome: the SDK's message and the result dictionary (null when the outcome has none and
    // is no failure). A purchase the server credited carries "Code" "6" and the server's answer in "result";
    // a failure carries its "error". Not the signal to grant items on: see purchaseCredited.
    virtual void payFinished(const std::string& message, const Dictionary& result);

    // The publisher's server credited a purchase (either purchase path). Made once per store transaction,
    // ever: the SDK records the credit durably before the call, and a credit that finds no delegate waits on
    // the device until the next SDK call that can deliver it (the next pay, showLogin or initSDK). Grant the
    // items here; it may start another purchase.
    virtual void purchaseCredited(const Credit& credit);

    // A share started by SDKManager::shareToFacebook ended.
    virtual void shareFinished(const Dictionary& result);
};

}  // namespace corvane
