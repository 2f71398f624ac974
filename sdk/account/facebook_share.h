// FacebookShare: the second share entry. It shares the server configuration's picture or link with itself as
// the dialog's delegate and answers every dialog's end through `resultBlock`, which it keeps for later
// shares.
#pragma once

#include "platform/services/facebook_kit.h"

#include <functional>
#include <memory>

namespace corvane {

class FacebookShare : public platform::facebook::SharingDelegate {
  public:
    // {"result": "success" | "cancel" | "faile"}
    using ResultBlock = std::function<void(const platform::Value& result)>;

    static std::shared_ptr<FacebookShare> shared();

    // Set before shareFromConfig; kept after use.
    ResultBlock resultBlock;

    // Nothing happens when the configuration has nothing to share; an image share whose picture cannot be had
    // answers "faile".
    void shareFromConfig();

    void sharerDidComplete(const platform::Value& results) override;
    void sharerDidFail(const platform::facebook::Error& error) override;
    void sharerDidCancel() override;

  private:
    FacebookShare() = default;
    void answer(const char* result);
};

}  // namespace corvane
