// Colours of the view tree: red, green, blue and alpha components from 0 to 1, as the device's colour objects
// hold them. Layers take the same values (a "Core Graphics colour" here is the colour itself).
#pragma once

#include <optional>

namespace uikit {

struct Color {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;

    static constexpr Color rgb(double r, double g, double b, double a = 1) { return {r, g, b, a}; }
    // Components given over 255, as the panels' design tables write them.
    static constexpr Color rgb255(double r, double g, double b, double a = 1) {
        return {r / 255, g / 255, b / 255, a};
    }
    static constexpr Color white(double w, double a = 1) { return {w, w, w, a}; }

    static constexpr Color black() { return {0, 0, 0, 1}; }
    static constexpr Color whiteColor() { return {1, 1, 1, 1}; }
    static constexpr Color clear() { return {0, 0, 0, 0}; }
    static constexpr Color redColor() { return {1, 0, 0, 1}; }
    static constexpr Color gray() { return {0.5, 0.5, 0.5, 1}; }
    static constexpr Color lightGray() { return {2.0 / 3, 2.0 / 3, 2.0 / 3, 1}; }
    static constexpr Color darkGray() { return {1.0 / 3, 1.0 / 3, 1.0 / 3, 1}; }

    constexpr Color withAlpha(double a) const { return {red, green, blue, a}; }
    constexpr bool isClear() const { return alpha <= 0; }

    friend bool operator==(const Color&, const Color&) = default;
};

// A colour property that may be unset (the device's nil colour), e.g. a view without a background colour.
using OptionalColor = std::optional<Color>;

}  // namespace uikit
