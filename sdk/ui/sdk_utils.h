// SDKUtils: small class operations several parts of the SDK share.
//
// The request builders (JSON text of structured fields, the customer-service page parameters and address, the
// e-mail check, the country list) are used by the account flows, the manager, the user center, the launch
// popups and the phone forms. The user-interface helpers (loading banner, gradient layer) live beside them.
#pragma once

#include "platform/foundation/values.h"
#include "platform/uikit/color.h"
#include "platform/uikit/geometry.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace uikit {
class GradientLayer;
class Window;
}  // namespace uikit

namespace corvane {

class SDKUtils {
  public:
    // The object (a dictionary or an array) as pretty-printed UTF-8 JSON; nothing for any other value.
    static std::optional<std::string> jsonText(const platform::Value& object);

    // The parameters of the customer-service page; "uid" only while a user is logged in.
    static platform::Value customerServiceParameters();

    // key=value pairs joined with "&". Each key and value is percent-encoded (everything but the unreserved
    // characters A-Z a-z 0-9 - . _ ~), so a value holding "&" or "=" cannot add or change a parameter.
    static std::string queryText(const platform::Value& dictionary);

    // The customer-service page: customerServiceUrl followed directly by the query text of the page
    // parameters with the caller's fields added over them; nothing when no customer-service address is
    // configured.
    static std::optional<std::string> customerServiceAddress(const platform::Value& extraFields);

    // True when the whole text is an e-mail address by the SDK's pattern.
    static bool isValidEmail(const std::string& text);

    // The server's country list (keychain record "CountryCode") when it has entries, else the resource
    // bundle's list; null when neither is available.
    static platform::Value countryCodes();

    // The loading banner of the purchase manager and the gradient of the user-center rows
    // (sdk/ui/sdk_utils_ui.cpp). Main thread only.
    static void showLoadingBanner(const std::string& message);
    static void showLoadingBannerFor(const std::string& message, int seconds);
    static void hideLoadingBanner();
    static std::shared_ptr<uikit::Window> loadingBannerWindow();  // null while no banner is up
    static std::shared_ptr<uikit::GradientLayer> gradientLayer(const std::vector<uikit::Color>& colors,
                                                               uikit::Size size);
};

}  // namespace corvane
