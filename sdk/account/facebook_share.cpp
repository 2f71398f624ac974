#include "sdk/account/facebook_share.h"

#include "platform/foundation/run_loop.h"
#include "sdk/account/presenting.h"
#include "sdk/account/share_content.h"

namespace corvane {

namespace fb = platform::facebook;
using platform::Value;

std::shared_ptr<FacebookShare> FacebookShare::shared() {
    static auto* share = new std::shared_ptr<FacebookShare>(new FacebookShare());
    return *share;
}

void FacebookShare::shareFromConfig() {
    // The picture is downloaded first, without holding the main thread; the dialog is shown once it is here.
    loadConfiguredShareContent([](std::optional<ConfiguredShareContent> content) {
        if (!content) return;
        fb::ShareContent dialogContent;
        if (auto* image = std::get_if<ConfiguredImage>(&*content)) {
            if (!image->image) {
                shared()->answer("faile");
                return;
            }
            dialogContent = fb::SharePhotoContent{{image->image}, false};
        } else {
            dialogContent = fb::ShareLinkContent{std::get<ConfiguredLink>(*content).url};
        }
        fb::ShareDialog::show(presentingController(), dialogContent, shared());
    });
}

void FacebookShare::sharerDidComplete(const Value& /*results*/) {
    answer("success");
}
void FacebookShare::sharerDidFail(const fb::Error& /*error*/) {
    answer("faile");
}
void FacebookShare::sharerDidCancel() {
    answer("cancel");
}

void FacebookShare::answer(const char* result) {
    // The kit answers on its own thread; the game hears of it on the main thread.
    platform::dispatchAsyncMain([result] {
        auto share = shared();
        if (share->resultBlock) share->resultBlock(Value{{"result", result}});
    });
}

}  // namespace corvane
