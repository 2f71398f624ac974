// The screens the gallery draws on: a phone held upright and sideways, and a tablet, each at its own pixel
// scale.
#pragma once

#include <string>
#include <vector>

namespace gallery {

struct ScreenSpec {
    std::string name;     // used in file names and on the command line
    std::string caption;  // shown on the contact sheet
    double width = 0;     // points, as the device reports them in this orientation
    double height = 0;
    double scale = 3;  // pixels per point
    bool pad = false;
};

const std::vector<ScreenSpec>& allScreens();
const ScreenSpec* findScreen(const std::string& name);

// The languages of the SDK's language table, with the preferred-language setting that selects each.
struct LanguageSpec {
    std::string code;       // "en", "ko", "zh-Hans", "zh-Hant"
    std::string preferred;  // the device's first preferred language
    std::string caption;
};

const std::vector<LanguageSpec>& allLanguages();
const LanguageSpec* findLanguage(const std::string& code);

}  // namespace gallery
