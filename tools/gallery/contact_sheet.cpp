/*
 * Builds one HTML page in memory and writes it as index.html in the output directory. For every
 * screen it emits a table whose header row lists the languages and whose body has one row per
 * state. Each cell links the picture at screen/language/state.png when that file exists, and
 * otherwise marks the cell "not drawn". Every screen, language and state is listed whichever ones
 * the run drew, so skipped or failed combinations show up as missing cells.
 */
#include "tools/gallery/contact_sheet.h"

#include "tools/gallery/screens.h"
#include "tools/gallery/states.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace gallery {
namespace {

// Replaces &, <, > and the double quote with entities so captions and names show as text inside
// elements and attribute values. Every other byte, UTF-8 sequences included, is copied unchanged.
std::string escapeHtml(const std::string& text) {
    std::string out;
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
            default:
                out += c;
        }
    }
    return out;
}

}  // namespace

bool writeContactSheet(const std::string& dir) {
    std::ostringstream html;
    html << "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>Corvane panels</title>\n"
         << "<style>body{font-family:sans-serif;background:#f4f4f6;margin:24px}"
         << "table{border-collapse:collapse}td,th{padding:8px;vertical-align:top;text-align:left}"
         << "img{max-width:220px;max-height:360px;border:1px solid #ccc;background:#000}"
         << ".landscape img{max-width:360px}.missing{color:#a00}</style></head><body>\n"
         << "<h1>Corvane panels</h1>\n";
    for (const auto& screen : allScreens()) {
        // Tables whose screen is wider than high get a class whose CSS allows wider pictures;
        // iphone-landscape, at 896 wide by 414 high, gets it.
        const bool wide = screen.width > screen.height;
        html << "<h2>" << escapeHtml(screen.caption) << "</h2>\n<table"
             << (wide ? " class=\"landscape\"" : "") << "><tr><th>State</th>";
        for (const auto& language : allLanguages()) html << "<th>" << escapeHtml(language.caption) << "</th>";
        html << "</tr>\n";
        for (const auto& state : allStates()) {
            html << "<tr><td><b>" << escapeHtml(state.name) << "</b><br>" << escapeHtml(state.caption)
                 << "</td>";
            for (const auto& language : allLanguages()) {
                // A relative path such as iphone/ko/first-login.png. It serves both for the
                // existence check and as the link, so the page works from its own directory.
                const std::string file = screen.name + "/" + language.code + "/" + state.name + ".png";
                if (std::filesystem::exists(std::filesystem::path(dir) / file)) {
                    html << "<td><a href=\"" << file << "\"><img src=\"" << file << "\" alt=\""
                         << escapeHtml(state.name) << "\" loading=\"lazy\"></a></td>";
                } else {
                    html << "<td class=\"missing\">not drawn</td>";
                }
            }
            html << "</tr>\n";
        }
        html << "</table>\n";
    }
    html << "</body></html>\n";
    std::ofstream out(std::filesystem::path(dir) / "index.html", std::ios::binary | std::ios::trunc);
    out << html.str();
    // False when index.html could not be opened or written.
    return static_cast<bool>(out);
}

}  // namespace gallery
