/*
 * Implements the demo game's delegate. Each SDK callback first records a transcript line that
 * carries only the user or payment fields worth showing, then appends the full dictionary to an
 * ordered list. The tour uses count and last to search that list by callback name, so it can wait
 * for an answer and then inspect it.
 */
#include "game/game_delegate.h"

#include "game/transcript.h"

namespace demo {

using corvane::Dictionary;

namespace {

// The user fields a game may show; everything else (the session token above all) stays out of the transcript.
Fields shownUser(const Dictionary& user) {
    Fields shown = Fields::object();
    if (!user.is_object()) return shown;
    // Only these keys are copied. A key is skipped when it is absent, null or an empty string, so
    // a user with none of them yields an empty object, and so does a non-object.
    for (const char* key : {"uid", "username", "email", "mobile", "facebook", "google", "apple", "is_new"}) {
        auto it = user.find(key);
        if (it != user.end() && !it->is_null() &&
            !(it->is_string() && it->get_ref<const std::string&>().empty())) {
            shown[key] = *it;
        }
    }
    return shown;
}

}  // namespace

std::string describeUser(const Dictionary& user) {
    Fields shown = shownUser(user);
    std::string text;
    // Joins each shown field as "key value", with strings unquoted and other values in their JSON
    // form; e.g. uid 7 and username "ana" give "uid 7, username ana".
    for (const auto& [key, value] : shown.items()) {
        text += (text.empty() ? "" : ", ") + key + " " +
                (value.is_string() ? value.get<std::string>() : value.dump());
    }
    return text.empty() ? "no user data" : text;
}

void GameDelegate::loginFinished(const Dictionary& user, bool success) {
    record("callback", {{"name", "loginFinished"}, {"success", success}, {"user", shownUser(user)}});
    keep("loginFinished", user);
}

void GameDelegate::bindFinished(const Dictionary& result) {
    record("callback", {{"name", "bindFinished"}, {"user", shownUser(result)}});
    keep("bindFinished", result);
}

void GameDelegate::logoutFinished() {
    record("callback", {{"name", "logoutFinished"}});
    // An empty Dictionary is kept so that count("logoutFinished") still sees each logout.
    keep("logoutFinished", Dictionary());
}

void GameDelegate::payFinished(const std::string& message, const Dictionary& result) {
    Fields fields = {{"name", "payFinished"}, {"message", message}};
    // Only the code and four result fields reach the transcript, while the whole result is still
    // kept below for the tour to read.
    if (result.is_object()) {
        if (result.contains("Code")) fields["code"] = result["Code"];
        if (result.contains("result") && result["result"].is_object()) {
            for (const char* key : {"out_trade_no", "money", "report_money", "repeated"}) {
                if (result["result"].contains(key)) fields[key] = result["result"][key];
            }
        }
    }
    record("callback", std::move(fields));
    keep("payFinished", result);
}

void GameDelegate::shareFinished(const Dictionary& result) {
    // The share result goes into the transcript whole, unlike the user and payment callbacks.
    record("callback", {{"name", "shareFinished"}, {"result", result}});
    keep("shareFinished", result);
}

std::size_t GameDelegate::count(const std::string& callback) const {
    std::size_t n = 0;
    // The comparison adds as 0 or 1, so n counts every kept entry whose name matches.
    for (const auto& [name, data] : received_) n += name == callback;
    return n;
}

Dictionary GameDelegate::last(const std::string& callback) const {
    // Searched newest first, so a callback that came several times answers with its latest
    // dictionary.
    for (auto it = received_.rbegin(); it != received_.rend(); ++it) {
        if (it->first == callback) return it->second;
    }
    return Dictionary();
}

void GameDelegate::keep(const std::string& callback, Dictionary data) {
    received_.emplace_back(callback, std::move(data));
}

}  // namespace demo
