/*
 * Turns scripted sign-in and tracking answers into device-profile sections, one per service, for
 * the platform's Facebook, Google, Apple and tracking services to read. Each setter builds a whole
 * section and overrides it, so each call replaces that service's previous script. The attribution
 * calls only read back the platform's attribution journal.
 */
#include "Corvane/Testing/SignIn.h"

#include "platform/foundation/device_profile.h"
#include "platform/services/apple_auth.h"
#include "platform/services/attribution_kit.h"

namespace corvane::testing {

namespace {

const char* signInWord(SignInOutcome outcome) {
    switch (outcome) {
        case SignInOutcome::Success:
            return "success";
        case SignInOutcome::Cancel:
            return "cancel";
        case SignInOutcome::Error:
            return "error";
    }
    // Reached only for a value outside the enum, which then scripts a success.
    return "success";
}

const char* trackingWord(TrackingStatus status) {
    switch (status) {
        case TrackingStatus::NotDetermined:
            return "undetermined";
        case TrackingStatus::Restricted:
            return "restricted";
        case TrackingStatus::Denied:
            return "denied";
        case TrackingStatus::Authorized:
            return "authorized";
    }
    return "undetermined";
}

// A service's whole section: an answer replaces the previous one, so nothing of an earlier script lingers.
void setSection(const char* service, platform::Value section) {
    platform::DeviceProfile::override({{service, std::move(section)}});
}

}  // namespace

void SignIn::facebook(const SignInAnswer& answer) {
    platform::Value section = {{"login", signInWord(answer.outcome)}};
    if (!answer.userId.empty()) section["userID"] = answer.userId;
    if (!answer.email.empty() || !answer.name.empty() || answer.noEmail) {
        // A profile is scripted only when an email, a name or noEmail is asked for. Without a user
        // ID the fixed "100000000000777" is used and is also written as "userID", so the section
        // and the profile agree.
        const std::string id = answer.userId.empty() ? "100000000000777" : answer.userId;
        if (answer.userId.empty()) section["userID"] = id;
        platform::Value profile = {{"id", id},
                                   {"name", answer.name.empty() ? "Corvane Player" : answer.name}};
        if (!answer.noEmail) {
            profile["email"] =
                answer.email.empty()
                    ? "player" + id.substr(id.size() > 4 ? id.size() - 4 : 0) + "@facebook.test"
                    : answer.email;
        }
        section["profile"] = profile;
    }
    setSection("facebook", std::move(section));
}

void SignIn::google(const SignInAnswer& answer) {
    platform::Value section = {{"signIn", signInWord(answer.outcome)}};
    if (!answer.userId.empty()) section["userID"] = answer.userId;
    // noEmail wins over a given email and writes an explicit null instead of leaving the key out.
    if (answer.noEmail) {
        section["email"] = nullptr;
    } else if (!answer.email.empty()) {
        section["email"] = answer.email;
    }
    setSection("google", std::move(section));
}

void SignIn::apple(const SignInAnswer& answer) {
    // Apple's section knows only success or error. A cancel is an error carrying kErrorCanceled,
    // and an error without its own nonzero code gets kErrorFailed.
    platform::Value section = {{"answer", answer.outcome == SignInOutcome::Success ? "appleID" : "error"}};
    if (answer.outcome == SignInOutcome::Cancel) section["errorCode"] = platform::apple_auth::kErrorCanceled;
    if (answer.outcome == SignInOutcome::Error) {
        section["errorCode"] = answer.errorCode != 0 ? answer.errorCode : platform::apple_auth::kErrorFailed;
    }
    if (!answer.userId.empty()) section["user"] = answer.userId;
    if (!answer.email.empty()) section["email"] = answer.email;
    if (!answer.name.empty()) section["fullName"] = answer.name;
    setSection("apple", std::move(section));
}

void Tracking::set(TrackingStatus status, TrackingStatus answer, std::chrono::milliseconds promptDelay,
                   const std::string& advertisingId) {
    // Any answer other than Authorized is scripted as "denied". The prompt delay is written in
    // seconds, so 1500 ms becomes 1.5.
    platform::Value section = {{"status", trackingWord(status)},
                               {"answer", answer == TrackingStatus::Authorized ? "authorized" : "denied"},
                               {"promptDelay", std::chrono::duration<double>(promptDelay).count()}};
    if (!advertisingId.empty()) section["advertisingIdentifier"] = advertisingId;
    setSection("tracking", std::move(section));
}

std::vector<Dictionary> Attribution::journal() {
    return platform::AttributionKit::journal();
}

int Attribution::count(const std::string& eventToken) {
    int n = 0;
    for (const auto& entry : platform::AttributionKit::journal()) {
        // Entries that are not objects are skipped. One without "event" reads as "" and so never
        // matches a nonempty token.
        if (entry.is_object() && entry.value("event", "") == eventToken) ++n;
    }
    return n;
}

}  // namespace corvane::testing
