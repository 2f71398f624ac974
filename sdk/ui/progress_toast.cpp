#include "sdk/ui/progress_toast.h"

#include "platform/foundation/run_loop.h"
#include "sdk/ui/ui_text.h"

namespace corvane {
namespace {

void applyKind(uikit::ToastView& view, long kind) {
    switch (kind) {
        case 0:
            view.style = uikit::ToastStyle::Plain;
            break;
        case 1:
            view.style = uikit::ToastStyle::Success;
            break;
        case 2:
            view.style = uikit::ToastStyle::Error;
            break;
        case 3:
            view.style = uikit::ToastStyle::Warning;
            break;
        case 4:
            view.style = uikit::ToastStyle::Info;
            break;
        default:
            break;  // the toast view's own default
    }
}

}  // namespace

ProgressToast::ProgressToast(const std::string& title, const std::string& message, long isSuccess) {
    toast = uikit::ToastView::create(title, message, nullptr);
    toast->duration = kDuration;
    toast->position = uikit::ToastPosition::Top;
    applyKind(*toast, isSuccess);
    toast->show();
}

void ProgressToast::show1ClickWithTitle(const std::string&, const std::string&) {
    if (toast) toast->show();
}

void ProgressToast::showMessage(const std::string& message, long isSuccess) {
    // The title is looked up on the main thread too: the language table is main-thread state. A caller on
    // another thread hands the toast over and goes on; it never waits for the main thread.
    auto present = [message, isSuccess] { ProgressToast(ui::localized("提示"), message, isSuccess); };
    if (platform::RunLoop::isMainThread()) {
        present();
    } else {
        platform::dispatchAsyncMain(present);
    }
}

void ProgressToast::showErrorMsg(const std::string& message, const std::string& fallback) {
    showMessage(!message.empty() ? message : fallback, 2);
}

}  // namespace corvane
