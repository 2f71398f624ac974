/*
 * Wraps the language manager's lookups, turning a missing text into an empty string and a missing
 * picture into the empty image.
 */
#include "sdk/ui/ui_text.h"

#include "sdk/ui/language_manager.h"

namespace corvane::ui {

std::string localized(std::string_view key) {
    return LanguageManager::localizedText(key).value_or("");
}

uikit::ImageRef resourceImage(const std::string& name) {
    auto image = LanguageManager::resourceImageNamed(name);
    return image ? image : uikit::Image::empty();
}

}  // namespace corvane::ui
