// HTML the server writes (the console, the web payment page, the placeholder pages). Text from anywhere
// (accounts, orders, settings, the request) reaches a page only through `htmlEscape`, the one escaping rule;
// `Html` is markup that is already safe, so a template tells a text to escape from a fragment to insert.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace sandbox {

// Markup that is safe to insert as it is: built only by the functions below (or a template of this server).
class Html {
  public:
    Html() = default;
    const std::string& markup() const { return markup_; }
    Html& operator+=(const Html& more) {
        markup_ += more.markup_;
        return *this;
    }
    friend Html operator+(Html a, const Html& b) { return a += b; }
    // A constant of the server's own code: never a value that came from outside.
    static Html trusted(std::string_view markup) { return Html(std::string(markup)); }

  private:
    explicit Html(std::string markup) : markup_(std::move(markup)) {}
    std::string markup_;
};

// The one escaping rule: & < > " ' become entities, so a text is safe in an element and in a quoted
// attribute.
std::string htmlEscape(std::string_view text);
Html escaped(std::string_view text);

// A value for a template slot: a text (escaped on the way in) or a fragment (inserted as it is).
using Slot = std::variant<std::string, Html>;

// Fills "{{name}}" slots of a template of the server's own. A slot left without a value stays empty, so a
// missing value can never leave the template's braces on a page.
Html fill(std::string_view templ, std::initializer_list<std::pair<std::string_view, Slot>> values);

// A whole page: the title, then the body.
Html htmlPage(std::string_view title, const Html& body);

}  // namespace sandbox
