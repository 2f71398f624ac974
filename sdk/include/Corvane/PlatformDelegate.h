// PlatformDelegate: how the SDK answers the game after initialisation. The game implements it and hands it to
// SDKManager::shared().delegate; the SDK holds it weakly, so the game keeps it alive. Every call is made on
// the main thread. While no delegate is set (or it has gone away) the SDK drops its answers.
//
// Override what the game needs; the others do nothing.
#pragma once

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

    // Every purchase outcome: the SDK's message and the result dictionary (null when the outcome has none). A
    // purchase the server credited carries "Code" "6" and the server's answer in "result".
    virtual void payFinished(const std::string& message, const Dictionary& result);

    // A share started by SDKManager::shareToFacebook ended.
    virtual void shareFinished(const Dictionary& result);
};

}  // namespace corvane
