#include "sdk/ui/ui_text.h"

namespace corvane::ui {

// LANGUAGE-MANAGER: until LanguageManager lands, keys show as they are and pictures are empty; then these two
// forward to LanguageManager::localizedText and LanguageManager::resourceImageNamed.
std::string localized(std::string_view key) { return std::string(key); }

uikit::ImageRef resourceImage(const std::string&) { return uikit::Image::empty(); }

}  // namespace corvane::ui
