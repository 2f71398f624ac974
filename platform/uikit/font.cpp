/*
 * Measures text and converts between UTF-8, code points and UTF-16 offsets. measureText uses the
 * measurer installed through setTextMeasurer if there is one, and otherwise a built-in estimate
 * that counts wide characters as one em and others as about half an em. The installed measurer is
 * kept in a function-local static guarded by a mutex, so setTextMeasurer and measureText can be
 * called from different threads. The UTF-16 helpers decode or walk UTF-8 byte by byte.
 */
#include "platform/uikit/font.h"

#include <algorithm>
#include <mutex>

namespace uikit {
namespace {

std::mutex& measurerMutex() {
    static std::mutex m;
    return m;
}

TextMeasurer& installedMeasurer() {
    static TextMeasurer measurer;
    return measurer;
}

// East Asian wide and full-width ranges: CJK ideographs, kana, Hangul, full-width forms, CJK punctuation.
bool isWide(char32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
           (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1FAFF) || (c >= 0x20000 && c <= 0x3FFFD);
}

// Example at 10 pt regular: "ab\nc" gives a first line of 11 and a second of 5.5, so the result is
// {11, 24}. A trailing newline also counts as a line.
Size builtInMeasure(std::string_view text, const Font& font) {
    const double narrow = font.pointSize * (font.isBold() ? 0.6 : 0.55);
    double widest = 0;
    double line = 0;
    int lines = 1;
    for (char32_t c : decodeUtf8(text)) {
        if (c == U'\n') {
            widest = std::max(widest, line);
            line = 0;
            ++lines;
            continue;
        }
        line += isWide(c) ? font.pointSize : narrow;
    }
    widest = std::max(widest, line);
    // Empty text is zero by zero, even though the loop above has counted one line.
    if (text.empty()) return {0, 0};
    return {std::ceil(widest), std::ceil(font.lineHeight() * lines)};
}

}  // namespace

Size measureText(std::string_view text, const Font& font) {
    // Copies the measurer under the lock and calls it outside the lock. A measurer that itself
    // calls setTextMeasurer or measureText therefore cannot deadlock.
    TextMeasurer measurer;
    {
        std::lock_guard lock(measurerMutex());
        measurer = installedMeasurer();
    }
    return measurer ? measurer(text, font) : builtInMeasure(text, font);
}

void setTextMeasurer(TextMeasurer measurer) {
    std::lock_guard lock(measurerMutex());
    installedMeasurer() = std::move(measurer);
}

std::u32string decodeUtf8(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        // The lead byte sets how many continuation bytes follow. A stray continuation byte or an
        // invalid lead byte gives -1.
        const int extra = b < 0x80           ? 0
                          : (b >> 5) == 0x6  ? 1
                          : (b >> 4) == 0xE  ? 2
                          : (b >> 3) == 0x1E ? 3
                                             : -1;
        // An invalid lead byte, or a sequence that would run past the end, becomes U+FFFD, and
        // decoding moves on by one byte.
        if (extra < 0 || i + static_cast<std::size_t>(extra) >= s.size()) {
            if (extra != 0) {
                out.push_back(0xFFFD);
                ++i;
                continue;
            }
        }
        char32_t c = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
        bool valid = true;
        for (int k = 1; k <= extra; ++k) {
            const auto cont = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
            if ((cont & 0xC0) != 0x80) {
                valid = false;
                break;
            }
            c = (c << 6) | (cont & 0x3F);
        }
        // A bad continuation byte gives U+FFFD for the lead byte only, so the bytes that follow
        // are decoded again as new lead bytes. For example, "\xC3(" decodes as U+FFFD followed by
        // '('.
        if (!valid) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        out.push_back(c);
        i += static_cast<std::size_t>(extra) + 1;
    }
    return out;
}

std::size_t utf16Length(std::string_view utf8) {
    std::size_t n = 0;
    // Code points above U+FFFF take a surrogate pair. For example, "a" followed by an emoji has
    // length 3.
    for (char32_t c : decodeUtf8(utf8)) n += c > 0xFFFF ? 2 : 1;
    return n;
}

std::size_t utf8OffsetOfUtf16(std::string_view s, std::size_t utf16Offset) {
    std::size_t units = 0;
    std::size_t i = 0;
    while (i < s.size() && units < utf16Offset) {
        const auto b = static_cast<unsigned char>(s[i]);
        // Walks by the length given in each lead byte without checking continuation bytes. A
        // 4-byte character counts as 2 units, so an offset that falls inside a surrogate pair
        // lands at the end of that character.
        std::size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 1;
        // A sequence cut off at the end of the text counts as one byte, so i never goes past
        // s.size(). That is also the clamped result for an offset beyond the text.
        if (i + len > s.size()) len = 1;
        units += len == 4 ? 2 : 1;
        i += len;
    }
    return i;
}

}  // namespace uikit
