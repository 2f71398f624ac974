/*
 * Runs the checks that game-facing calls make before doing anything. Each check answers nothing
 * when the call may go ahead, or an Error naming the cause. refuse logs the refusal and defers the
 * call's answer. The checks read shared state: whether this is the main thread, the manager's
 * delegate, and the activation address stored in the context.
 */
#include "sdk/api/call_rules.h"

#include "Corvane/SDKManager.h"
#include "platform/foundation/run_loop.h"
#include "sdk/core/errors.h"
#include "sdk/core/sdk_context.h"

#include <algorithm>
#include <cctype>

namespace corvane::api {

std::optional<Error> threadProblem() {
    if (platform::RunLoop::isMainThread()) return std::nullopt;
    return errors::make(ErrorCode::WrongThread);
}

std::optional<Error> delegateProblem() {
    // An expired weak pointer means either no delegate was set or the game's object is gone.
    if (!SDKManager::shared().delegate.expired()) return std::nullopt;
    return errors::make(ErrorCode::NoDelegate);
}

std::optional<Error> initialisationProblem() {
    if (!SDKContext::shared().loginUrl.empty()) return std::nullopt;
    return errors::make(ErrorCode::NotInitialized, "initSDK has not accepted an activation address");
}

std::optional<Error> activationAddressProblem(const std::string& address) {
    if (address.empty()) return errors::make(ErrorCode::ActivationAddressMissing);
    const auto invalid = [](std::string reason) {
        return errors::make(ErrorCode::ActivationAddressInvalid, std::move(reason));
    };
    const auto colon = address.find("://");
    if (colon == std::string::npos) return invalid("\"" + address + "\" has no scheme (http:// or https://)");
    std::string scheme = address.substr(0, colon);
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (scheme != "http" && scheme != "https") {
        return invalid("the scheme \"" + address.substr(0, colon) + "\" is not http or https");
    }
    const std::string rest = address.substr(colon + 3);
    const std::string host = rest.substr(0, rest.find_first_of("/?#"));
    if (host.empty()) return invalid("\"" + address + "\" names no host");
    // Spaces and control characters would end up inside the request line.
    const bool clean =
        std::none_of(address.begin(), address.end(), [](unsigned char c) { return c <= ' ' || c == 0x7f; });
    if (!clean) return invalid("\"" + address + "\" contains spaces or control characters");
    return std::nullopt;
}

void refuse(const char* call, const Error& error, std::function<void()> answer) {
    errors::logRefusal(call, error);
    // Always queued, even on the main thread, so the answer never runs inside the refused call.
    if (answer) platform::dispatchAsyncMain(std::move(answer));
}

}  // namespace corvane::api
