// Pages the panels open from addresses that come from outside (the server configuration, the popup record):
// the customer-service and community pages, the fan page and the game popup's download link. In-app pages
// open only http and https addresses that parse; anything else (a "file:" address, a malformed text) does
// nothing and is logged, so the server configuration cannot make an SDK page show local files. Main thread
// only.
#pragma once

#include <string>

namespace corvane::ui {

// Shows the address in an in-app browser page presented, animated, on the SDK's host controller. True when
// shown.
bool openInAppPage(const std::string& url);

// Hands the address to the system when it is an absolute URL that parses, of any scheme (an app-store link
// opens the store). True when handed over.
bool openWithSystem(const std::string& url);

}  // namespace corvane::ui
