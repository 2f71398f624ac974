/*
 * Serves the HTML web console under /console. A password login opens a cookie session, and each
 * GET renders one read-only page (overview, accounts, orders, delivery notices, codes, faults,
 * settings) from the store, the code outbox, the fault list and the current configuration. Every
 * POST other than login must carry the session's csrf token. It then changes state through the
 * injected services: it closes the session, adds or clears faults, queues a delivery again or
 * patches the notice, popup and address settings. Security headers are set before any branch, and
 * while no password can be formed every console path answers 404.
 */
#include "console.h"

#include "html.h"

#include <charconv>
#include <ctime>
#include <utility>

namespace sandbox {

namespace {

// No script at all, no frames, forms only to this server: a page that shows a hostile text cannot run it.
constexpr const char* kContentPolicy =
    "default-src 'none'; style-src 'unsafe-inline'; img-src 'self'; form-action 'self'; "
    "frame-ancestors 'none'; base-uri 'none'";

// Inline styles are what the policy's style-src 'unsafe-inline' permits; no stylesheet file is
// loaded.
constexpr const char* kStyle =
    "<style>body{font-family:sans-serif;margin:1.5em;color:#222}nav a{margin-right:1em}"
    "nav form{display:inline}table{border-collapse:collapse;margin:1em 0}td,th{border:1px solid #ccc;"
    "padding:.25em .5em;text-align:left;vertical-align:top}th{background:#f2f2f2}.note{color:#060}"
    ".error{color:#a00}label{display:block;margin:.4em 0}fieldset{margin:1em 0}</style>";

// Longest texts a settings form may save: the SDK shows them in small panels.
constexpr size_t kMaxNoticeBytes = 2000;
// Byte limits for a single-line name and for each address field.
constexpr size_t kMaxNameBytes = 200;
constexpr size_t kMaxAddressBytes = 2000;
// A week in seconds, 7 * 24 * 3600 = 604800: the longest maintenance countdown the settings form
// saves.
constexpr int64_t kMaxHoldSeconds = 7 * 24 * 3600;

// Always formats in UTC, so the times shown do not depend on the server's time zone.
std::string clockText(int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm parts{};
    // gmtime_r writes into the local parts, so concurrent page renders do not share a result
    // buffer.
    gmtime_r(&t, &parts);
    char text[32];
    std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S UTC", &parts);
    return text;
}

// Pads single-digit hundredths with a zero: 499 -> "4.99", 505 -> "5.05", 1000 -> "10.00".
std::string priceText(int64_t hundredths) {
    const std::string cents = std::to_string(hundredths % 100);
    return std::to_string(hundredths / 100) + "." + (cents.size() == 1 ? "0" : "") + cents;
}

// serve calls this before any branch, so the "console off" page and the login page carry these
// headers too.
void setSecurityHeaders(httplib::Response& res) {
    res.set_header("Cache-Control", "no-store");
    res.set_header("Content-Security-Policy", kContentPolicy);
    res.set_header("X-Frame-Options", "DENY");
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Referrer-Policy", "no-referrer");
}

// 303 makes the browser follow with a GET, so reloading the page it lands on does not send the
// form again.
void redirect(httplib::Response& res, const std::string& location) {
    res.status = 303;
    res.set_header("Location", location);
}

// The value of one cookie among every Cookie header of the request.
std::string cookieValue(const httplib::Request& req, const std::string& name) {
    // Searches every Cookie header in the order the request holds them; the first pair whose name
    // matches exactly wins, and a missing cookie gives an empty text.
    auto [first, last] = req.headers.equal_range("Cookie");
    for (auto it = first; it != last; ++it) {
        std::string_view rest = it->second;
        while (!rest.empty()) {
            // Pairs are split on ';': "a=1; s=xyz" yields "a=1", then " s=xyz", whose leading
            // space is trimmed below.
            const size_t end = rest.find(';');
            std::string_view pair = rest.substr(0, end);
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
            while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
            const size_t eq = pair.find('=');
            // The name must match whole: looking for "s" skips "s2=x", whose name part is "s2".
            if (eq != std::string_view::npos && pair.substr(0, eq) == name)
                return std::string(pair.substr(eq + 1));
        }
    }
    return {};
}

// Headings are plain texts; each row becomes one <tr> whose cells are filled slot by slot.
Html table(std::initializer_list<const char*> headings, const std::vector<std::vector<Slot>>& rows,
           const char* whenEmpty) {
    // With no rows only the whenEmpty paragraph is returned, without a heading row.
    if (rows.empty()) return fill("<p>{{text}}</p>", {{"text", std::string(whenEmpty)}});
    Html head;
    for (const char* heading : headings) head += fill("<th>{{h}}</th>", {{"h", std::string(heading)}});
    Html body;
    for (const auto& row : rows) {
        Html cells;
        for (const Slot& cell : row) cells += fill("<td>{{c}}</td>", {{"c", cell}});
        body += fill("<tr>{{cells}}</tr>", {{"cells", cells}});
    }
    return fill("<table><thead><tr>{{head}}</tr></thead><tbody>{{body}}</tbody></table>",
                {{"head", head}, {"body", body}});
}

// A value of the configuration document by its path; empty when absent.
const Json& at(const Json& doc, std::initializer_list<const char*> path) {
    // A missing key or a non-object step returns this static null, so callers always get a valid
    // reference and the document never gets a key inserted.
    static const Json kNothing;
    const Json* node = &doc;
    for (const char* key : path) {
        if (!node->is_object() || !node->contains(key)) return kNothing;
        node = &(*node)[key];
    }
    return *node;
}

// Texts come back as they are, other values as their JSON text (hold 30 -> "30"), null or absence
// as an empty text.
std::string textAt(const Json& doc, std::initializer_list<const char*> path) {
    const Json& value = at(doc, path);
    if (value.is_string()) return value.get<std::string>();
    return value.is_null() ? std::string() : value.dump();
}

// Booleans count as 1 or 0 so that a switch written as true shows as on; floats, texts and absence
// read as 0.
int64_t numberAt(const Json& doc, std::initializer_list<const char*> path) {
    const Json& value = at(doc, path);
    if (value.is_number_integer()) return value.get<int64_t>();
    if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
    return 0;
}

// Only the fixed word "checked" or nothing is marked trusted, never a value from the request.
Html checkedIf(bool on) {
    return Html::trusted(on ? "checked" : "");
}

// The whole text must be one integer: "12" -> 12, while "12a", " 12", "+3", "" and values out of
// int64 range give nothing; from_chars accepts a leading minus, so "-3" -> -3.
std::optional<int64_t> wholeNumber(const std::string& text) {
    int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// DEL and every byte below 0x20 count, except newline, carriage return and tab when newlines are
// allowed; bytes from 0x80 up, as in UTF-8 text, pass.
bool hasControlCharacters(const std::string& text, bool newlinesAllowed) {
    for (unsigned char c : text) {
        if ((c < 0x20 && !(newlinesAllowed && (c == '\n' || c == '\r' || c == '\t'))) || c == 0x7F)
            return true;
    }
    return false;
}

// An address the SDK may open: empty, or http(s), or one on this server ("{base}/...").
bool acceptableAddress(const std::string& address) {
    if (address.empty()) return true;
    if (address.size() > kMaxAddressBytes || hasControlCharacters(address, false) ||
        address.find(' ') != std::string::npos)
        return false;
    for (const char* start : {"http://", "https://", "{base}"}) {
        if (address.rfind(start, 0) == 0) return true;
    }
    return false;
}

// Maps each Fault kind back to the name the add form uses; "?" is only reached for a value outside
// the enumeration.
const char* kindName(Fault::Kind kind) {
    switch (kind) {
        case Fault::Kind::Code:
            return "code";
        case Fault::Kind::HttpStatus:
            return "http";
        case Fault::Kind::Delay:
            return "delay";
        case Fault::Kind::Close:
            return "close";
        case Fault::Kind::Garbage:
            return "garbage";
        case Fault::Kind::Body:
            return "body";
        case Fault::Kind::Reset:
            return "reset";
        case Fault::Kind::Truncate:
            return "truncate";
        case Fault::Kind::HtmlError:
            return "html";
        case Fault::Kind::CloseAfter:
            return "close_after";
    }
    return "?";
}

// The options of the add form's kind list, in this order.
constexpr const char* kFaultKinds[] = {"code",  "http",     "delay",   "close", "close_after",
                                       "reset", "truncate", "garbage", "html",  "body"};

// An empty message adds nothing; otherwise the message is shown as an error paragraph above the
// form.
Html loginPage(const std::string& message) {
    return htmlPage(
        "Corvane sandbox console",
        Html::trusted(kStyle) +
            fill("{{message}}<form method=\"post\" action=\"/console/login\">"
                 "<label>Password <input type=\"password\" name=\"password\" "
                 "autocomplete=\"current-password\" autofocus></label>"
                 "<button type=\"submit\">Log in</button></form>",
                 {{"message",
                   message.empty() ? Html() : fill("<p class=\"error\">{{m}}</p>", {{"m", message}})}}));
}

}  // namespace

// One page of the console: its HTTP status, title and body, which answerPage wraps with the
// navigation.
struct Console::Page {
    int status = 200;
    std::string title;
    Html body;
};

Console::Console(ConsoleServices services) : services_(std::move(services)) {}

// services_.password, when set, overrides the configuration. Otherwise the configuration is
// fetched on each call, so a changed password applies to the next request, and a non-empty hash
// wins over the plain password.
std::optional<ConsolePassword> Console::password() const {
    if (services_.password) return services_.password;
    auto config = services_.config();
    if (!config->consolePasswordHash.empty()) return ConsolePassword::hashed(config->consolePasswordHash);
    return ConsolePassword::plain(config->consolePassword);
}

// Every page gets the navigation, whose logout form carries the session's csrf token, because
// logout is a POST checked like every other change.
void Console::answerPage(httplib::Response& res, const Page& page, const ConsoleSession& session) {
    const Html nav = fill(
        "<nav><a href=\"/console\">Overview</a><a href=\"/console/accounts\">Accounts</a>"
        "<a href=\"/console/orders\">Orders</a><a href=\"/console/deliveries\">Deliveries</a>"
        "<a href=\"/console/codes\">Codes</a>"
        "<a href=\"/console/faults\">Faults</a><a href=\"/console/settings\">Settings</a>"
        "<form method=\"post\" action=\"/console/logout\"><input type=\"hidden\" name=\"csrf\" "
        "value=\"{{csrf}}\"><button type=\"submit\">Log out</button></form></nav>",
        {{"csrf", session.csrf}});
    // The page's own status is kept, so refusals and 404s still show the navigation.
    res.status = page.status;
    res.set_content(htmlPage(page.title, Html::trusted(kStyle) + nav + page.body).markup(),
                    "text/html; charset=utf-8");
}

void Console::serve(const httplib::Request& req, httplib::Response& res) {
    setSecurityHeaders(res);
    // Without a password, login included, the whole console answers 404.
    if (!password()) {
        res.status = 404;
        res.set_content(
            htmlPage("Console off", Html::trusted("<p>Set a console password to use the console.</p>"))
                .markup(),
            "text/html; charset=utf-8");
        return;
    }
    // Read before login is dispatched, but login checks the method itself.
    const bool post = req.method == "POST";
    // Login is handled before the session check, as it is the way a session is opened.
    if (req.path == "/console/login") {
        serveLogin(req, res);
        return;
    }
    // A request without the cookie reaches find with an empty token.
    const std::string token = cookieValue(req, kCookie);
    const std::optional<ConsoleSession> session = sessions_.find(token, services_.now());
    // Without a session a GET is redirected to the login page, while a POST gets a 403 login page
    // instead of a redirect, telling the user the change was not made.
    if (!session) {
        if (post) {
            res.status = 403;
            res.set_content(loginPage("Your session has ended: log in again.").markup(),
                            "text/html; charset=utf-8");
        } else {
            redirect(res, "/console/login");
        }
        return;
    }
    if (post) {
        // Every change carries the session's own token: a page of another site can make the browser send the
        // cookie (when the browser ignores SameSite), never this token.
        if (!sameSecret(req.get_param_value("csrf"), session->csrf)) {
            services_.log("console: a form without its session's token from " + req.remote_addr +
                          " was refused");
            answerPage(res,
                       Page{403, "Refused",
                            Html::trusted("<p class=\"error\">The form did not come from this console "
                                          "(or is from an earlier session): nothing was changed.</p>")},
                       *session);
            return;
        }
        // Only these four paths take a POST; any other POST gets a 404 page, and only after its
        // token was checked.
        if (req.path == "/console/logout") return serveLogout(req, res, token);
        if (req.path == "/console/faults") return serveFaultChange(req, res, *session);
        if (req.path == "/console/deliveries") return serveResend(req, res, *session);
        if (req.path == "/console/settings") return serveSettingsChange(req, res, *session);
        answerPage(res, Page{404, "Not found", Html()}, *session);
        return;
    }

    // The GET pages below only read the store, the outbox, the faults and the configuration.
    Store& store = services_.store;
    const int64_t now = services_.now();
    Page page;
    // Both "/console" and "/console/" show the overview.
    if (req.path == "/console" || req.path == "/console/") {
        auto config = services_.config();
        // The maintenance state is read from the raw document, the same value the settings form
        // edits.
        const bool maintenance = numberAt(config->raw, {"activation", "mtn", "switch"}) != 0;
        std::vector<std::vector<Slot>> rows;
        // The overview asks for ten orders with no account given; an order without a credit shows
        // an empty transaction cell.
        for (const OrderListing& o : store.recentOrders(std::nullopt, 10)) {
            rows.push_back({clockText(o.createdAt), o.order.outTradeNo, std::to_string(o.order.uid),
                            o.order.productId, o.order.status,
                            o.credit ? o.credit->transactionId : std::string()});
        }
        page.title = "Overview";
        page.body = fill(
            "<p>Maintenance notice: <strong>{{mtn}}</strong></p><p>Credits booked: {{credits}}</p>"
            "<h2>Recent orders</h2>{{orders}}",
            {{"mtn", std::string(maintenance ? "on" : "off")},
             {"credits", std::to_string(store.creditCount(std::nullopt))},
             {"orders", table({"Created", "Order", "Account", "Product", "Status", "Transaction"}, rows,
                              "No orders yet.")}});
    } else if (req.path == "/console/accounts") {
        // The search text is written back into the form's value so the user sees what was
        // searched.
        const std::string search = req.get_param_value("q");
        std::vector<std::vector<Slot>> rows;
        for (const AccountListing& a : store.findAccounts(search, kListLimit)) {
            Html identities;
            for (const auto& [kind, value] : a.account.identities) {
                identities += fill("<div>{{kind}}: {{value}}</div>", {{"kind", kind}, {"value", value}});
            }
            const std::string uid = std::to_string(a.account.uid);
            // Each row ends with a link to the orders page for that uid; the uid is digits
            // produced by to_string.
            rows.push_back({uid, a.account.username, identities, a.devid, clockText(a.createdAt),
                            fill("<a href=\"/console/orders?uid={{uid}}\">orders</a>", {{"uid", uid}})});
        }
        page.title = "Accounts";
        page.body = fill(
            "<form method=\"get\" action=\"/console/accounts\"><label>Search by uid, e-mail, phone "
            "or name <input type=\"search\" name=\"q\" value=\"{{q}}\"></label>"
            "<button type=\"submit\">Search</button></form>{{table}}",
            {{"q", search},
             {"table",
              table({"Uid", "Name", "Bindings", "Device", "Created", ""}, rows, "No account matches.")}});
    } else if (req.path == "/console/orders") {
        // A uid that is absent or not a whole number reads as none, and the page is titled for all
        // orders rather than refusing.
        const std::optional<int64_t> uid = wholeNumber(req.get_param_value("uid"));
        std::vector<std::vector<Slot>> rows;
        for (const OrderListing& o : store.recentOrders(uid, kListLimit)) {
            std::vector<Slot> row{
                clockText(o.createdAt),
                fill("{{order}} <a href=\"/console/deliveries?order={{order}}\">deliveries</a>",
                     {{"order", o.order.outTradeNo}}),
                std::to_string(o.order.uid),
                o.order.productId,
                o.order.money,
                o.order.status};
            // Rows keep ten cells either way: six order cells plus four credit cells, or four
            // empty cells for an uncredited order, so the columns line up with the ten headings.
            if (o.credit) {
                row.insert(row.end(), {o.credit->transactionId, priceText(o.credit->amount),
                                       o.credit->source + " (" + o.credit->environment + ")",
                                       clockText(o.credit->createdAt)});
            } else {
                row.insert(row.end(), {std::string(), std::string(), std::string(), std::string()});
            }
            rows.push_back(std::move(row));
        }
        // The title names the account only when the uid parameter parsed.
        page.title = uid ? "Orders of account " + std::to_string(*uid) : "Orders";
        page.body = table({"Created", "Order", "Account", "Product", "Price", "Status", "Transaction",
                           "Credited", "Source", "Credited at"},
                          rows, "No orders yet.");
    } else if (req.path == "/console/deliveries") {
        // The order parameter, when given, is also put into each re-send form, so the redirect
        // after a re-send returns to the same filtered list.
        const std::string order = req.get_param_value("order");
        std::vector<std::vector<Slot>> rows;
        for (const StoredDelivery& d : store.deliveries(order, kListLimit)) {
            Html attempts;
            for (const StoredDeliveryAttempt& a : d.attempts) {
                // No finish time means no outcome yet; otherwise a non-zero HTTP status is shown,
                // and a zero status falls back to the attempt's error text. Stored times are in
                // milliseconds and shown to the second via / 1000.
                const std::string outcome = !a.finishedAtMs ? "no outcome (in flight, or the sender stopped)"
                                            : a.status != 0 ? "HTTP " + std::to_string(a.status)
                                                            : a.error;
                attempts += fill("<div>{{at}}: {{outcome}} ({{ms}} ms)</div>",
                                 {{"at", clockText(a.startedAtMs / 1000)},
                                  {"outcome", outcome},
                                  {"ms", std::to_string(a.latencyMs)}});
            }
            // A notice in flight cannot be sent again until its attempt ends.
            const Html resend =
                d.state == "sending"
                    ? Html()
                    : fill(
                          "<form method=\"post\" action=\"/console/deliveries\"><input type=\"hidden\" "
                          "name=\"csrf\" value=\"{{csrf}}\"><input type=\"hidden\" name=\"id\" "
                          "value=\"{{id}}\">"
                          "<input type=\"hidden\" name=\"order\" value=\"{{order}}\">"
                          "<button type=\"submit\">Re-send</button></form>",
                          {{"csrf", session->csrf}, {"id", d.id}, {"order", order}});
            // The eighth cell is the re-send form, or empty for a notice in the "sending" state.
            rows.push_back({clockText(d.createdAtMs / 1000), d.id, d.outTradeNo, d.transactionId, d.url,
                            d.state, attempts, resend});
        }
        // The title names the order only when an order parameter was given.
        page.title = order.empty() ? "Delivery notices" : "Delivery notices of order " + order;
        page.body =
            fill("{{saved}}{{table}}",
                 {{"saved", req.has_param("saved")
                                ? Html::trusted("<p class=\"note\">Queued to be sent again.</p>")
                                : Html()},
                  {"table",
                   table({"Queued", "Delivery", "Order", "Transaction", "Address", "State", "Attempts", ""},
                         rows, "No delivery notices.")}});
    } else if (req.path == "/console/codes") {
        std::vector<std::vector<Slot>> rows;
        for (const CodeListing& c : store.recentCodes(now, kListLimit)) {
            // Only the outbox holds a readable code, and only the newest one of its address.
            std::string code;
            // The code appears only when its row is live and the outbox's newest code for that
            // address carries the same store id; an older or used code of the same address shows
            // an empty cell.
            if (auto delivered = services_.outbox.newest(c.address);
                c.live && delivered && delivered->id == c.id)
                code = delivered->code;
            // State order matters: live first, then past expiry as "expired", and anything else
            // not live as "used or replaced".
            rows.push_back({clockText(c.createdAt), c.address, c.drive, c.purpose, code,
                            std::string(c.live               ? "live"
                                        : c.expiresAt <= now ? "expired"
                                                             : "used or replaced"),
                            std::to_string(c.wrongAttempts)});
        }
        page.title = "Verification codes";
        page.body = table({"Sent", "Address", "By", "For", "Code", "State", "Wrong tries"}, rows,
                          "No codes sent yet.");
    } else if (req.path == "/console/faults") {
        page.title = "Faults";
        page.body = Html();
        std::vector<std::vector<Slot>> rows;
        // One row per pending fault, grouped by endpoint as pending() returns them.
        for (const auto& [endpoint, list] : services_.faults.pending()) {
            for (const Fault& f : list) {
                rows.push_back({endpoint, std::string(kindName(f.kind)), std::to_string(f.count),
                                std::to_string(f.code), f.msg, std::to_string(f.delay.count())});
            }
        }
        // The selects offer only the known endpoints and kinds, but serveFaultChange checks the
        // endpoint again, since a posted form can carry any value.
        Html endpointOptions;
        for (const std::string& e : services_.endpoints)
            endpointOptions += fill("<option>{{e}}</option>", {{"e", e}});
        Html kindOptions;
        for (const char* k : kFaultKinds)
            kindOptions += fill("<option>{{k}}</option>", {{"k", std::string(k)}});
        // Both forms on this page carry the session's csrf token, which serve checks before
        // serveFaultChange runs.
        page.body = fill(
            "{{saved}}<h2>Pending</h2>{{table}}"
            "<form method=\"post\" action=\"/console/faults\"><input type=\"hidden\" name=\"csrf\" "
            "value=\"{{csrf}}\">"
            "<input type=\"hidden\" name=\"action\" value=\"clear\"><button type=\"submit\">Clear all "
            "faults</button></form>"
            "<h2>Add a fault</h2><form method=\"post\" action=\"/console/faults\">"
            "<input type=\"hidden\" name=\"csrf\" value=\"{{csrf}}\"><input type=\"hidden\" name=\"action\" "
            "value=\"add\">"
            "<label>Endpoint <select name=\"endpoint\">{{endpoints}}</select></label>"
            "<label>Kind <select name=\"kind\">{{kinds}}</select></label>"
            "<label>Next requests <input type=\"number\" name=\"count\" value=\"1\" min=\"1\"></label>"
            "<label>Answer code (kind code) <input type=\"number\" name=\"code\" value=\"500\"></label>"
            "<label>HTTP status (kinds http, html) <input type=\"number\" name=\"status\" "
            "value=\"503\"></label>"
            "<label>Message, or the whole body (kind body) <input type=\"text\" name=\"msg\"></label>"
            "<label>Delay in ms <input type=\"number\" name=\"delay_ms\" value=\"0\" min=\"0\"></label>"
            "<button type=\"submit\">Add</button></form>",
            {{"saved", req.has_param("saved") ? Html::trusted("<p class=\"note\">Saved.</p>") : Html()},
             {"table",
              table({"Endpoint", "Kind", "Left", "Code", "Message", "Delay ms"}, rows, "No faults pending.")},
             {"csrf", session->csrf},
             {"endpoints", endpointOptions},
             {"kinds", kindOptions}});
    } else if (req.path == "/console/settings") {
        page.title = "Settings";
        // The form is filled from the current merged document, so it shows what is in force,
        // defaults included.
        const Json& raw = services_.config()->raw;
        // Checkbox state comes from numberAt, so a switch stored as true or any non-zero integer
        // shows as checked.
        page.body = fill(
            "{{saved}}<form method=\"post\" action=\"/console/settings\">"
            "<input type=\"hidden\" name=\"csrf\" value=\"{{csrf}}\">"
            "<fieldset><legend>Maintenance notice (shown at every login)</legend>"
            "<label><input type=\"checkbox\" name=\"mtn_switch\" value=\"1\" {{mtnOn}}> On</label>"
            "<label>Countdown in seconds <input type=\"number\" name=\"mtn_hold\" min=\"0\" "
            "value=\"{{hold}}\"></label>"
            "<label>Notice <textarea name=\"mtn_notice\" rows=\"3\" "
            "cols=\"60\">{{notice}}</textarea></label></fieldset>"
            "<fieldset><legend>Game popup (after login)</legend>"
            "<label><input type=\"checkbox\" name=\"popup_switch\" value=\"1\" {{popupOn}}> On</label>"
            "<label>Text <textarea name=\"popup_tip\" rows=\"3\" cols=\"60\">{{tip}}</textarea></label>"
            "<label>Game name <input type=\"text\" name=\"popup_gamename\" value=\"{{gamename}}\"></label>"
            "<label>Game icon address <input type=\"text\" name=\"popup_gameicon\" size=\"60\" "
            "value=\"{{gameicon}}\"></label>"
            "<label>Download address <input type=\"text\" name=\"popup_url\" size=\"60\" "
            "value=\"{{url}}\"></label>"
            "<label><input type=\"checkbox\" name=\"popup_closebtn\" value=\"1\" {{closeOn}}> Close "
            "button</label></fieldset>"
            "<fieldset><legend>Addresses (\"{base}\" is this server)</legend>"
            "<label>Customer service <input type=\"text\" name=\"csturl\" size=\"60\" "
            "value=\"{{csturl}}\"></label>"
            "<label>Privacy policy <input type=\"text\" name=\"privacy\" size=\"60\" "
            "value=\"{{privacy}}\"></label></fieldset>"
            "<button type=\"submit\">Save</button></form>",
            {{"saved", req.has_param("saved") ? Html::trusted("<p class=\"note\">Saved.</p>") : Html()},
             {"csrf", session->csrf},
             {"mtnOn", checkedIf(numberAt(raw, {"activation", "mtn", "switch"}) != 0)},
             {"hold", std::to_string(numberAt(raw, {"activation", "mtn", "hold"}))},
             {"notice", textAt(raw, {"activation", "mtn", "notice"})},
             {"popupOn", checkedIf(numberAt(raw, {"popup", "switch"}) != 0)},
             {"tip", textAt(raw, {"popup", "tip"})},
             {"gamename", textAt(raw, {"popup", "gamename"})},
             {"gameicon", textAt(raw, {"popup", "gameicon"})},
             {"url", textAt(raw, {"popup", "url"})},
             {"closeOn", checkedIf(numberAt(raw, {"popup", "closebtn"}) != 0)},
             {"csturl", textAt(raw, {"activation", "csturl"})},
             {"privacy", textAt(raw, {"activation", "google", "privacy"})}});
    } else {
        // An unknown GET path still gets the navigation, with a 404 status.
        page = Page{404, "Not found", Html()};
    }
    answerPage(res, page, *session);
}

void Console::serveLogin(const httplib::Request& req, httplib::Response& res) {
    const int64_t now = services_.now();
    // A GET only shows the form; every other method is treated as a login attempt.
    if (req.method != "POST") {
        // A GET with a live session skips the form and goes straight to the overview.
        if (sessions_.find(cookieValue(req, kCookie), now)) return redirect(res, "/console");
        res.set_content(loginPage({}).markup(), "text/html; charset=utf-8");
        return;
    }
    // A client that guessed wrong too often is not even checked: its guesses cost it nothing but time.
    if (const int64_t wait = throttle_.waitFor(req.remote_addr, now); wait > 0) {
        // While the address is held back the password is not checked at all, and Retry-After gives
        // the wait in seconds.
        res.status = 429;
        res.set_header("Retry-After", std::to_string(wait));
        // (wait + 59) / 60 rounds seconds up to whole minutes: 61 -> 2, 60 -> 1, 1 -> 1.
        res.set_content(loginPage("Too many wrong passwords from this address: try again in " +
                                  std::to_string((wait + 59) / 60) + " minutes.")
                            .markup(),
                        "text/html; charset=utf-8");
        return;
    }
    // password() is asked again here, so a password changed after serve's check is the one used.
    const std::optional<ConsolePassword> expected = password();
    if (!expected || !expected->matches(req.get_param_value("password"))) {
        // Each wrong password, including one sent while no password can be formed, counts against
        // the client's address.
        throttle_.failed(req.remote_addr, now);
        services_.log("console: wrong password from " + req.remote_addr);
        res.status = 401;
        res.set_content(loginPage("Wrong password.").markup(), "text/html; charset=utf-8");
        return;
    }
    throttle_.succeeded(req.remote_addr);
    // A new session with its own token is opened on each successful login.
    const ConsoleSessions::Opened opened = sessions_.open(now);
    // The cookie is limited to /console, hidden from page scripts by HttpOnly, and set with
    // SameSite=Strict; its Max-Age matches the session lifetime.
    std::string cookie = std::string(kCookie) + "=" + opened.token +
                         "; Path=/console; Max-Age=" + std::to_string(ConsoleSessions::kLifetimeSeconds) +
                         "; HttpOnly; SameSite=Strict";
    // Secure is added only when overTls is provided and reports TLS, since a browser sends a
    // Secure cookie back only over HTTPS.
    if (services_.overTls && services_.overTls()) cookie += "; Secure";
    res.set_header("Set-Cookie", cookie);
    services_.log("console: logged in from " + req.remote_addr);
    redirect(res, "/console");
}

void Console::serveLogout(const httplib::Request&, httplib::Response& res, const std::string& token) {
    // The server-side session is closed first, so the old token stops working even if the browser
    // keeps the cookie.
    sessions_.close(token);
    // The cookie is cleared with an empty value and Max-Age=0, using the same path and attributes
    // it was set with.
    std::string cookie = std::string(kCookie) + "=; Path=/console; Max-Age=0; HttpOnly; SameSite=Strict";
    if (services_.overTls && services_.overTls()) cookie += "; Secure";
    res.set_header("Set-Cookie", cookie);
    redirect(res, "/console/login");
}

void Console::serveResend(const httplib::Request& req, httplib::Response& res,
                          const ConsoleSession& session) {
    const std::string id = req.get_param_value("id");
    // A missing resendDelivery service is answered like a refused re-send: both give the 409 page.
    if (!services_.resendDelivery || !services_.resendDelivery(id)) {
        answerPage(res,
                   Page{409, "Delivery notices",
                        Html::trusted("<p class=\"error\">Not sent again: the notice is unknown or still in "
                                      "flight.</p><p><a href=\"/console/deliveries\">Back</a></p>")},
                   session);
        return;
    }
    services_.log("console: delivery " + id + " queued to be sent again");
    // The order comes from the hidden field of the re-send form.
    const std::string order = req.get_param_value("order");
    // Back to the list it came from; an order number is a token of the server's own, but is escaped anyway.
    std::string back = "/console/deliveries?saved=1";
    // The order value is query-encoded, so it cannot add parameters to the address it is put into.
    if (!order.empty()) back += "&order=" + httplib::detail::encode_query_param(order);
    redirect(res, back);
}

void Console::serveFaultChange(const httplib::Request& req, httplib::Response& res,
                               const ConsoleSession& session) {
    const std::string action = req.get_param_value("action");
    // Clearing needs no other field and removes every pending fault.
    if (action == "clear") {
        services_.faults.clear();
        services_.log("console: faults cleared");
        return redirect(res, "/console/faults?saved=1");
    }
    // The default message stays when the action is neither "clear" nor "add".
    std::string error = "Unknown action.";
    const std::string endpoint = req.get_param_value("endpoint");
    bool known = false;
    // The endpoint must equal one of services_.endpoints exactly.
    for (const std::string& e : services_.endpoints) known = known || e == endpoint;
    if (action == "add" && !known) error = "Unknown endpoint.";
    if (action == "add" && known) {
        // The form's fields are turned into a JSON description for parseFault, which decides what
        // the kind needs and writes its reason into error.
        Json description{{"kind", req.get_param_value("kind")}, {"msg", req.get_param_value("msg")}};
        bool numbers = true;
        // Empty numeric fields are left out of the description instead of being set to 0; a
        // non-number in any of them refuses the whole fault. Example: count "2" with delay_ms
        // "abc" is refused.
        for (const char* key : {"count", "code", "status", "delay_ms"}) {
            const std::string text = req.get_param_value(key);
            if (text.empty()) continue;
            auto value = wholeNumber(text);
            numbers = numbers && value;
            if (value) description[key] = *value;
        }
        // parseFault only sees a description whose numbers all parsed.
        std::optional<Fault> fault = numbers ? parseFault(description, &error) : std::nullopt;
        // On a bad number this message replaces any other reason.
        if (!numbers) error = "\"count\", \"code\", \"status\" and \"delay_ms\" must be whole numbers";
        if (fault) {
            services_.faults.add(endpoint, *fault);
            services_.log("console: fault added on " + endpoint);
            return redirect(res, "/console/faults?saved=1");
        }
    }
    // Every refusal shows its reason with a 400 status and a link back; nothing is logged for it.
    answerPage(res,
               Page{400, "Faults",
                    fill("<p class=\"error\">Nothing was changed: {{why}}</p><p><a "
                         "href=\"/console/faults\">Back</a></p>",
                         {{"why", error}})},
               session);
}

void Console::serveSettingsChange(const httplib::Request& req, httplib::Response& res,
                                  const ConsoleSession& session) {
    // Each refusal answers with a 400 page naming why, and nothing is saved.
    auto refuse = [&](const std::string& why) {
        answerPage(res,
                   Page{400, "Settings",
                        fill("<p class=\"error\">Nothing was changed: {{why}}</p><p><a "
                             "href=\"/console/settings\">Back</a></p>",
                             {{"why", why}})},
                   session);
    };
    // Length is counted in bytes, and newlines are allowed only in the two multi-line texts.
    auto text = [&](const char* name, size_t limit, bool multiline, std::string* out) {
        *out = req.get_param_value(name);
        return out->size() <= limit && !hasControlCharacters(*out, multiline);
    };
    std::string notice, tip, gamename, gameicon, url, csturl, privacy;
    const std::string holdText = req.get_param_value("mtn_hold");
    // An empty countdown means 0; "-5", "1.5" and 604801 are refused.
    const std::optional<int64_t> hold = holdText.empty() ? std::optional<int64_t>(0) : wholeNumber(holdText);
    if (!hold || *hold < 0 || *hold > kMaxHoldSeconds)
        return refuse("the countdown must be a whole number of seconds, at most a week");
    // The texts are checked in this order, and the first bad one refuses the whole form with the
    // same message.
    if (!text("mtn_notice", kMaxNoticeBytes, true, &notice) ||
        !text("popup_tip", kMaxNoticeBytes, true, &tip) ||
        !text("popup_gamename", kMaxNameBytes, false, &gamename))
        return refuse("a text is too long or holds control characters");
    // Each address field is checked in turn, and the first unacceptable one refuses the whole
    // form.
    for (auto [name, out] : {std::pair{"popup_gameicon", &gameicon}, std::pair{"popup_url", &url},
                             std::pair{"csturl", &csturl}, std::pair{"privacy", &privacy}}) {
        *out = req.get_param_value(name);
        if (!acceptableAddress(*out))
            return refuse(
                "an address must be empty, start with http://, https:// or {base}, and hold no spaces");
    }
    // An unchecked checkbox is absent from the post, so anything but "1" counts as off.
    const bool maintenance = req.get_param_value("mtn_switch") == "1";
    // The patch names only the fields this form edits; every one of them is written, empty ones as
    // empty texts.
    const Json patch{{"activation",
                      {{"mtn", {{"switch", maintenance ? 1 : 0}, {"hold", *hold}, {"notice", notice}}},
                       {"csturl", csturl},
                       {"google", {{"privacy", privacy}}}}},
                     {"popup",
                      {{"switch", req.get_param_value("popup_switch") == "1" ? 1 : 0},
                       {"tip", tip},
                       {"gamename", gamename},
                       {"gameicon", gameicon},
                       {"url", url},
                       {"closebtn", req.get_param_value("popup_closebtn") == "1" ? 1 : 0}}}};
    std::string error;
    // The reason patchConfig gives is shown to the user as it is.
    if (!services_.patchConfig(patch, &error)) return refuse(error);
    services_.log(std::string("console: settings saved (maintenance ") + (maintenance ? "on" : "off") + ")");
    // The redirect shows the form again with the saved note, filled from the configuration now in
    // force.
    redirect(res, "/console/settings?saved=1");
}

}  // namespace sandbox
