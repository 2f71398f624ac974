/*
 * Checks and repairs UTF-8 by walking the text one sequence at a time with sequenceLength, which
 * answers the length of the well-formed sequence at a position, or 0. isValidUtf8 stops at the
 * first 0; validUtf8 writes U+FFFD for that single byte and resumes at the next.
 */
#include "platform/foundation/utf8_text.h"

namespace platform {

namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// The length of the well-formed sequence that starts at `at`, or 0 when none does (the ranges of the
// Unicode standard's table of well-formed byte sequences).
std::size_t sequenceLength(std::string_view text, std::size_t at) {
    const auto byteAt = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned lead = byteAt(at);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned low = 0x80;
    unsigned high = 0xBF;
    // 0xC0 and 0xC1 fall to the else branch, since they could only begin overlong two-byte forms.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // overlong below U+0800
        if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;   // overlong below U+10000
        if (lead == 0xF4) high = 0x8F;  // past U+10FFFF
    } else {
        return 0;
    }
    // Checked before any continuation byte is read, so a sequence cut short at the end never reads
    // past the view.
    if (text.size() - at < length) return 0;
    const unsigned second = byteAt(at + 1);
    // Only the second byte has narrowed bounds; later ones just need the 10xxxxxx pattern. For
    // example ED A0 80 fails here because A0 is above 9F.
    if (second < low || second > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if ((byteAt(at + i) & 0xC0) != 0x80) return 0;
    }
    return length;
}

}  // namespace

bool isValidUtf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = sequenceLength(text, at);
        if (length == 0) return false;
        at += length;
    }
    return true;
}

std::string validUtf8(std::string_view text) {
    if (isValidUtf8(text)) return std::string(text);
    std::string valid;
    valid.reserve(text.size() + 8);
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = sequenceLength(text, at);
        if (length == 0) {
            valid += kReplacementCharacter;
            // Advancing one byte means E2 82 41 becomes two U+FFFD followed by A: E2 fails on the
            // 41, then the stray 82 fails on its own.
            ++at;
        } else {
            valid.append(text.substr(at, length));
            at += length;
        }
    }
    return valid;
}

}  // namespace platform
