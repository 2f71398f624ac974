// MenuItem: one entry of the login, user-center, bind and switch menus as the player sees it — the entry
// number (the login type for sign-in entries), icon, title, colours, border, corner radius, and whether it
// takes taps (an entry already bound on the bind panel does not). Built by UserCenter, drawn by MenuCell.
#pragma once

#include "platform/uikit/color.h"
#include "sdk/account/login_type.h"

#include <cstdint>
#include <string>
#include <vector>

namespace corvane {

// The menu entry numbers; the sign-in entries share the login types' numbers.
enum MenuEntry : std::int32_t {
    kMenuBind = 1,
    kMenuSwitch = 2,
    kMenuContact = 3,
    kMenuCommunity = 4,
    kMenuPhone = kLoginTypePhone,
    kMenuEmail = kLoginTypeEmail,
    kMenuFacebook = kLoginTypeFacebook,
    kMenuApple = kLoginTypeApple,
    kMenuGoogle = kLoginTypeGoogle,
    kMenuGuest = kLoginTypeGuest,
};

struct MenuItem {
    std::int32_t type = 0;
    std::string iconName;
    std::string title;
    uikit::OptionalColor backgroundColor;
    std::vector<uikit::Color> backgroundColors;  // a gradient when it holds more than one colour
    bool userInteractionEnabled = true;
    uikit::Color fontColor = uikit::Color::black();
    double borderWidth = 0;
    uikit::Color borderColor = uikit::Color::black();
    double cornerRadius = 0;  // 12 when 0 or less
    // What the entry does, in every language ("menu.guest", "menu.email", ...): how a script or an
    // accessibility tool finds it, since the title is the player's language.
    std::string accessibilityId;

    static MenuItem makeItem(std::int32_t type, std::string iconName, std::string title,
                             std::vector<uikit::Color> backgroundColors);
    static MenuItem makeItem(std::int32_t type, std::string iconName, std::string title,
                             uikit::OptionalColor backgroundColor);

    static constexpr double kDefaultCornerRadius = 12;
    double effectiveCornerRadius() const { return cornerRadius > 0 ? cornerRadius : kDefaultCornerRadius; }
};

inline MenuItem MenuItem::makeItem(std::int32_t type, std::string iconName, std::string title,
                                   std::vector<uikit::Color> backgroundColors) {
    MenuItem item;
    item.type = type;
    item.iconName = std::move(iconName);
    item.title = std::move(title);
    item.backgroundColors = std::move(backgroundColors);
    return item;
}

inline MenuItem MenuItem::makeItem(std::int32_t type, std::string iconName, std::string title,
                                   uikit::OptionalColor backgroundColor) {
    MenuItem item;
    item.type = type;
    item.iconName = std::move(iconName);
    item.title = std::move(title);
    item.backgroundColor = backgroundColor;
    return item;
}

}  // namespace corvane
