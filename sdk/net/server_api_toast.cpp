#include "sdk/net/server_api_toast.h"

namespace corvane {

// PROGRESS-TOAST HOOK: the failure toast goes through ProgressToast::showMessage(message, 2) once the toast
// machinery is available; until then the message is not shown.
void showOrderFailureToast(const std::string& message) { (void)message; }

}  // namespace corvane
