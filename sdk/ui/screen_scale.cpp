#include "sdk/ui/screen_scale.h"

#include "platform/foundation/device_profile.h"
#include "platform/uikit/application.h"

#include <algorithm>
#include <cstdio>

namespace corvane {

ScreenScale::ScreenScale() : scale(computeScale()) {}

ScreenScale& ScreenScale::sharedScale() {
    static ScreenScale* instance = new ScreenScale();  // run once; lives for the process
    return *instance;
}

double ScreenScale::computeScale() {
    if (platform::DeviceProfile::isPad()) return 4.0 / 3.0;
    const uikit::Rect screen = uikit::Screen::mainBounds();
    const double shorter = std::min(screen.width(), screen.height());
    // A screen of unknown size would make every panel collapse to nothing; keep the design sizes instead.
    return shorter > 0 ? shorter / 375.0 : 1.0;
}

double ScreenScale::scaled(double value) {
    return sharedScale().scaledValue(value);
}

double ScreenScale::scaledValue(double value) {
    char key[64];
    std::snprintf(key, sizeof key, "%.2f", value);
    if (auto it = sizes.find(key); it != sizes.end()) return static_cast<double>(it->second);
    const double result = value * scale;
    sizes.emplace(key, static_cast<float>(result));
    return result;
}

}  // namespace corvane
