// Geometry of the view tree: points, sizes, rectangles and edge insets, all in points (not pixels), with the
// origin at the top left as on the device. Used by every view, layer and layout routine of the UIKit
// stand-in.
#pragma once

#include <algorithm>
#include <cmath>

namespace uikit {

struct Point {
    double x = 0;
    double y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
    double width = 0;
    double height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
    Point origin;
    Size size;

    constexpr Rect() = default;
    constexpr Rect(double x, double y, double w, double h) : origin{x, y}, size{w, h} {}
    constexpr Rect(Point o, Size s) : origin(o), size(s) {}

    double x() const { return origin.x; }
    double y() const { return origin.y; }
    double width() const { return size.width; }
    double height() const { return size.height; }
    double minX() const { return origin.x; }
    double minY() const { return origin.y; }
    double maxX() const { return origin.x + size.width; }
    double maxY() const { return origin.y + size.height; }
    double midX() const { return origin.x + size.width / 2; }
    double midY() const { return origin.y + size.height / 2; }
    Point center() const { return {midX(), midY()}; }
    bool isEmpty() const { return size.width <= 0 || size.height <= 0; }

    // Half-open on the far edges, as the device's point-in-rect test.
    bool contains(Point p) const { return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY(); }
    bool intersects(const Rect& r) const {
        return !isEmpty() && !r.isEmpty() && minX() < r.maxX() && r.minX() < maxX() && minY() < r.maxY() &&
               r.minY() < maxY();
    }
    Rect offsetBy(double dx, double dy) const {
        return {origin.x + dx, origin.y + dy, size.width, size.height};
    }
    Rect insetBy(double dx, double dy) const {
        return {origin.x + dx, origin.y + dy, size.width - 2 * dx, size.height - 2 * dy};
    }

    friend bool operator==(const Rect&, const Rect&) = default;
};

struct EdgeInsets {
    double top = 0;
    double left = 0;
    double bottom = 0;
    double right = 0;
    friend bool operator==(const EdgeInsets&, const EdgeInsets&) = default;
};

// Values within a thousandth of a point count as equal (layout arithmetic with scaled design sizes).
inline bool nearlyEqual(double a, double b, double tolerance = 1e-3) {
    return std::fabs(a - b) <= tolerance;
}
inline bool nearlyEqual(const Rect& a, const Rect& b, double tolerance = 1e-3) {
    return nearlyEqual(a.x(), b.x(), tolerance) && nearlyEqual(a.y(), b.y(), tolerance) &&
           nearlyEqual(a.width(), b.width(), tolerance) && nearlyEqual(a.height(), b.height(), tolerance);
}

}  // namespace uikit
