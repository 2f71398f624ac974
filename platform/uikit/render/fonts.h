// Fonts of the drawn view tree. The system font is Liberation Sans (else the fontconfig "sans-serif" family),
// and fontconfig falls back to Noto Sans CJK for Hangul and Han; the Han variant (simplified,
// traditional, Korean) follows the player's first preferred language, as the device's system font does.
// Layout measures text with the same fonts once installTextMeasurer() ran, so a frame sized to its text fits
// the drawn text. Safe to call from any thread (each thread has its own font context).
#pragma once

#include "platform/uikit/font.h"

#include <string>
#include <string_view>
#include <vector>

namespace uikit::render {

// Makes measureText() and measureWrappedText() (and so every sizeThatFits) use the drawing fonts.
void installTextMeasurer();

// The size of a text wrapped at `width` points as a label draws it, with the drawing fonts.
Size measureWrappedWithFonts(std::string_view text, const Font& font, double width);

// The size of a text laid out on one line per '\n', in points, with the drawing fonts.
Size measureWithFonts(std::string_view text, const Font& font);

// How many characters of the text no installed font can show (each would be drawn as an empty box).
int unknownGlyphCount(std::string_view text, const Font& font);

// The font families that draw the text, in the order they first appear (e.g. "Liberation Sans", "Noto Sans
// CJK KR").
std::vector<std::string> fontFamiliesUsed(std::string_view text, const Font& font);

}  // namespace uikit::render
