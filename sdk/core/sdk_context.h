// SDKContext: what the SDK knows about the game, the device and the server. The values the game supplies and
// the two activation flags are held in memory; everything else is computed afresh on every read from the
// system, the Info.plist, the user defaults or the keychain records, so a login, logout or new activation
// shows at once.
//
// Text properties that can be missing answer std::nullopt; the request envelope then leaves their field out.
#pragma once

#include "platform/foundation/values.h"

#include <memory>
#include <optional>
#include <string>

namespace uikit {
class ViewController;
}

namespace corvane {

class SDKContext {
  public:
    static SDKContext& shared();

    // Stored (in memory, reset at each launch).
    std::string GameID;
    std::string customer_ID;
    std::string loginUrl;
    std::string adjustId;
    bool isSDKInitSuccess = false;
    bool isCountrySuccess = false;
    bool isPortrait = false;

    // Computed on each read.
    std::shared_ptr<uikit::ViewController> controller() const;  // root controller of the key window
    std::string SDKVersion() const { return "3.0"; }
    std::string os_type() const { return "1"; }
    std::string dtorid() const { return "3"; }
    std::string cpyid() const { return "1"; }
    std::optional<std::string> bundle_id() const;
    std::optional<std::string> versioncode() const;
    std::optional<std::string> os_version() const;
    std::optional<std::string> os_exmodel() const;
    std::optional<std::string> os_language() const;
    std::optional<std::string> os_country() const;
    std::string os_screenResolution() const;
    std::string timeStamp() const;
    std::string fcmToken() const;

    // The device identifiers; their rules live with the device subsystem.
    std::optional<std::string> IDFA() const;
    std::optional<std::string> devid() const;
    std::optional<std::string> caid() const;
    std::optional<std::string> attributionToken() const;

    // The public key of the request envelope: the Base64 body of a PEM public key.
    std::optional<std::string> RSA_PublicKey() const;

    bool isBindFacebook() const;
    bool isBindEmail() const;
    bool isBindPhone() const;
    bool isBindGoogle() const;
    bool isBindAppleID() const;

    std::optional<std::string> SDKUrl() const;
    std::optional<std::string> payUrl() const;
    // ConfigInfor "csturl"; else the customer-service page ("/support?") of the activation address the game
    // gave; nothing before the game gave one.
    std::optional<std::string> customerServiceUrl() const;

    SDKContext(const SDKContext&) = delete;
    SDKContext& operator=(const SDKContext&) = delete;

  private:
    SDKContext() = default;
};

}  // namespace corvane
