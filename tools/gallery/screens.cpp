/*
 * Holds the fixed lists of screens and languages the gallery draws, built once on first call, with
 * exact-match lookups by name and code.
 */
#include "tools/gallery/screens.h"

namespace gallery {

// Order here is the drawing order and the section order of the contact sheet.
const std::vector<ScreenSpec>& allScreens() {
    static const std::vector<ScreenSpec> screens{
        {"iphone", "iPhone 6.5\" portrait (414 x 896 pt @3x)", 414, 896, 3, false},
        {"iphone-landscape", "iPhone 6.5\" landscape (896 x 414 pt @3x)", 896, 414, 3, false},
        {"ipad", "iPad 11\" portrait (834 x 1194 pt @2x)", 834, 1194, 2, true},
    };
    return screens;
}

// Returns a pointer into the static list, valid for the rest of the program, or nullptr for an
// unknown name. Matching is exact and case-sensitive.
const ScreenSpec* findScreen(const std::string& name) {
    for (const auto& s : allScreens()) {
        if (s.name == name) return &s;
    }
    return nullptr;
}

const std::vector<LanguageSpec>& allLanguages() {
    static const std::vector<LanguageSpec> languages{
        {"en", "en-US", "English"},
        {"ko", "ko-KR", "Korean"},
        {"zh-Hans", "zh-Hans-CN", "Simplified Chinese"},
        {"zh-Hant", "zh-Hant-TW", "Traditional Chinese"},
    };
    return languages;
}

const LanguageSpec* findLanguage(const std::string& code) {
    for (const auto& l : allLanguages()) {
        if (l.code == code) return &l;
    }
    return nullptr;
}

}  // namespace gallery
