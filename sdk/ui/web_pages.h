// Every page the SDK opens from an address that came from outside (the server configuration, the user record,
// an order answer) goes through here: the game-facing manager's customer-service and privacy pages, the user
// center's contact and community pages, the maintenance notice's fan page, the game popup's customer-service
// page and download link, and the web payment page. Main thread only.
//
// One rule for every in-app page: an absolute http or https address with a host that parses as a whole, with
// no control character (CR and LF included) and no space. Anything else (a "file:" or "javascript:" address,
// a text that would carry a second line) opens nothing and is logged in one line without the address, so a
// server value can neither show local files nor run script in the page.
#pragma once

#include <string>

namespace corvane::ui {

// How an in-app page is shown: the in-app browser, or the web payment's page (portrait only, no status bar).
enum class PageStyle { Browser, Payment };

// Shows the address in an in-app page presented, animated, on the SDK's host controller, when it passes the
// rule. True when shown.
bool openInAppPage(const std::string& url, PageStyle style = PageStyle::Browser);

// Hands the address to the system when it is an absolute URL that parses, of any scheme (an app-store link
// opens the store), without control characters or spaces. True when handed over.
bool openWithSystem(const std::string& url);

}  // namespace corvane::ui
