// The one toast of the order calls: the server's message when an order was refused. Kept apart so that
// ServerAPI's answer handling does not depend on the panel machinery's headers.
#pragma once

#include <string>

namespace corvane {

void showOrderFailureToast(const std::string& message);

}  // namespace corvane
