// SignIn, Tracking and Attribution: the device's outside services, scripted. Facebook, Google and Apple
// answer the SDK's sign-in with a chosen identity, a cancel or an error; the tracking prompt answers as the
// test says; the attribution service's client keeps a journal of the events the SDK tracked. Each answer is
// read when the service answers, so a test sets it before the player taps. Their identity tokens are signed
// with the development sign-in key the sandbox server believes by default.
//
//   SignIn::google(SignInAnswer::success("1234567890", "player@gmail.com"));
//   ... the player taps the Google entry ...
//   EXPECT_EQ(server.accounts().back().bindings.at("google"), ...);
//
// Main thread only; needs a live TestApp (the answers live in its device profile).
#pragma once

#include "Corvane/Dictionary.h"
#include "Corvane/Export.h"

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace corvane::testing {

enum class SignInOutcome { Success, Cancel, Error };

struct SignInAnswer {
    // A sign-in with this identity (empty parts: the service's default test user).
    static SignInAnswer success(std::string userId = {}, std::string email = {}, std::string name = {}) {
        SignInAnswer answer;
        answer.userId = std::move(userId);
        answer.email = std::move(email);
        answer.name = std::move(name);
        return answer;
    }
    static SignInAnswer cancel() {
        SignInAnswer answer;
        answer.outcome = SignInOutcome::Cancel;
        return answer;
    }
    static SignInAnswer error(int code = 0) {
        SignInAnswer answer;
        answer.outcome = SignInOutcome::Error;
        answer.errorCode = code;
        return answer;
    }

    SignInOutcome outcome = SignInOutcome::Success;
    std::string userId;    // the service's user id; empty: the service's default test user
    std::string email;     // empty: the service's default (Apple gives none unless set)
    std::string name;      // the profile's name (Facebook, Apple)
    bool noEmail = false;  // a profile without e-mail (Google, Facebook)
    int errorCode = 0;     // Apple's error code for Error (1000..1004); 0 uses 1004 (failed)
};

class CORVANE_API SignIn {
  public:
    static void facebook(const SignInAnswer& answer);
    static void google(const SignInAnswer& answer);
    static void apple(const SignInAnswer& answer);

    SignIn() = delete;
};

enum class TrackingStatus { NotDetermined, Restricted, Denied, Authorized };

class CORVANE_API Tracking {
  public:
    // The status before any prompt, what the player taps when asked (Authorized or Denied), how long the
    // prompt stays on the main loop's clock, and the advertising identifier (empty: the device's own).
    // Once answered, the status stands for the process, as on a device.
    static void set(TrackingStatus status, TrackingStatus answer = TrackingStatus::Denied,
                    std::chrono::milliseconds promptDelay = std::chrono::milliseconds(1000),
                    const std::string& advertisingId = {});

    Tracking() = delete;
};

class CORVANE_API Attribution {
  public:
    // Every event tracked since the TestApp started, oldest first: {"event" (its token), "appToken",
    // "environment", and "revenue" with "currency" when it has revenue}.
    static std::vector<Dictionary> journal();
    // How many of the events carry this token ("pay001", ...).
    static int count(const std::string& eventToken);

    Attribution() = delete;
};

}  // namespace corvane::testing
