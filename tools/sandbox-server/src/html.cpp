/*
 * Turns text into page markup: htmlEscape swaps the five special characters for entities, fill
 * copies a template and replaces each "{{name}}" with an escaped text or an Html fragment, and
 * htmlPage fills the fixed page template.
 */
#include "html.h"

namespace sandbox {

std::string htmlEscape(std::string_view text) {
    std::string out;
    // Only a lower bound, since every entity makes the output longer.
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

Html escaped(std::string_view text) {
    return Html::trusted(htmlEscape(text));
}

Html fill(std::string_view templ, std::initializer_list<std::pair<std::string_view, Slot>> values) {
    std::string out;
    size_t pos = 0;
    while (pos < templ.size()) {
        const size_t open = templ.find("{{", pos);
        // With no "{{" left, close stays npos as well, so the rest is copied as it is; "a{{b",
        // with no "}}", stays "a{{b".
        const size_t close = open == std::string_view::npos ? open : templ.find("}}", open + 2);
        if (close == std::string_view::npos) {
            out.append(templ.substr(pos));
            break;
        }
        out.append(templ.substr(pos, open - pos));
        const std::string_view name = templ.substr(open + 2, close - open - 2);
        // The first pair with a matching key wins; "a{{x}}b" with no x gives "ab".
        for (const auto& [key, value] : values) {
            if (key != name) continue;
            out += std::holds_alternative<Html>(value) ? std::get<Html>(value).markup()
                                                       : htmlEscape(std::get<std::string>(value));
            break;
        }
        pos = close + 2;
    }
    return Html::trusted(out);
}

Html htmlPage(std::string_view title, const Html& body) {
    // The title fills two slots and is escaped in each.
    return fill(
        "<!doctype html><html><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
        "content=\"width=device-width\"><title>{{title}}</title></head><body><h1>{{title}}</h1>{{body}}"
        "</body></html>",
        {{"title", std::string(title)}, {"body", body}});
}

}  // namespace sandbox
