/*
 * Paints one view and its subtree into a Cairo context, in points. paintView moves to the view's
 * presentation frame and calls paintWithAlpha, which groups the whole subtree when the view is
 * translucent. paintBody then draws the background, the sublayers, the type-specific content
 * chosen in paintContent, the subviews shifted by the bounds origin, table separators, and finally
 * the border over all of it. Each step that changes the clip, transform or source sits inside save
 * and restore, so the caller's state comes back unchanged. Animated values come from presentation
 * state and the run loop's clock, so the same tree can look different from one call to the next.
 */
#include "platform/uikit/render/view_painter.h"

#include "platform/foundation/run_loop.h"
#include "platform/uikit/button.h"
#include "platform/uikit/image_view.h"
#include "platform/uikit/label.h"
#include "platform/uikit/render/image_cache.h"
#include "platform/uikit/render/text_layout.h"
#include "platform/uikit/table_view.h"
#include "platform/uikit/text_field.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace uikit::render {
namespace {

constexpr Color kPlaceholderColor = Color::rgb255(199, 199, 205);
constexpr Color kCaretColor = Color::rgb(0, 0.478, 1);
constexpr double kTextViewLinePadding = 5;  // the text container's padding on each side of a line

void setColor(cairo_t* cr, const Color& c) {
    cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha);
}

// A rectangle with rounded corners; the radius is limited to half the shorter side, as the layer limits it.
void roundedRect(cairo_t* cr, const Rect& r, double radius) {
    // The clamp also turns a negative radius into 0, as a border inset wider than the corner
    // radius produces; a plain rectangle is drawn then. A 40 x 20 rectangle asked for radius 30
    // gets radius 10.
    radius = std::clamp(radius, 0.0, std::min(r.width(), r.height()) / 2);
    if (radius <= 0) {
        cairo_rectangle(cr, r.x(), r.y(), r.width(), r.height());
        return;
    }
    const double x0 = r.minX(), y0 = r.minY(), x1 = r.maxX(), y1 = r.maxY();
    // A new sub-path keeps the first arc from being joined by a line to the current point.
    cairo_new_sub_path(cr);
    // Four quarter arcs run clockwise on screen from the top right corner, and Cairo joins each to
    // the next with a straight edge.
    cairo_arc(cr, x1 - radius, y0 + radius, radius, -M_PI / 2, 0);
    cairo_arc(cr, x1 - radius, y1 - radius, radius, 0, M_PI / 2);
    cairo_arc(cr, x0 + radius, y1 - radius, radius, M_PI / 2, M_PI);
    cairo_arc(cr, x0 + radius, y0 + radius, radius, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

double secondsOnClock() {
    // Time comes from the main run loop's clock, so the caret blink and the spinner follow the
    // same time that run loop reports.
    const auto since = platform::RunLoop::main().now().time_since_epoch();
    return std::chrono::duration<double>(since).count();
}

// An image in a box by content mode: the part of the box the image covers (it may reach outside the box).
Rect placeImage(const Size& image, const Rect& box, ContentMode mode) {
    // An image with no size simply takes the whole box.
    if (image.width <= 0 || image.height <= 0) return box;
    switch (mode) {
        case ContentMode::ScaleAspectFit:
        case ContentMode::ScaleAspectFill: {
            const double sx = box.width() / image.width;
            const double sy = box.height() / image.height;
            // Fit takes the smaller factor so the whole image shows; fill takes the larger so the
            // box is covered, with the excess reaching outside. Both are centred. A 100 x 50 image
            // in a 50 x 50 box fits at 0.5 as 50 x 25 at y = 12.5, or fills at 1 as 100 x 50 at x
            // = -25.
            const double s = mode == ContentMode::ScaleAspectFit ? std::min(sx, sy) : std::max(sx, sy);
            const double w = image.width * s, h = image.height * s;
            return {box.x() + (box.width() - w) / 2, box.y() + (box.height() - h) / 2, w, h};
        }
        case ContentMode::Center:
            return {box.midX() - image.width / 2, box.midY() - image.height / 2, image.width, image.height};
        case ContentMode::Top:
            return {box.midX() - image.width / 2, box.y(), image.width, image.height};
        case ContentMode::Bottom:
            return {box.midX() - image.width / 2, box.maxY() - image.height, image.width, image.height};
        case ContentMode::Left:
            return {box.x(), box.midY() - image.height / 2, image.width, image.height};
        case ContentMode::Right:
            return {box.maxX() - image.width, box.midY() - image.height / 2, image.width, image.height};
        case ContentMode::ScaleToFill:
        // Scale-to-fill and redraw stretch the image to the box exactly.
        case ContentMode::Redraw:
            break;
    }
    return box;
}

void paintImage(cairo_t* cr, const ImageRef& image, const Rect& box, ContentMode mode) {
    cairo_surface_t* pixels = decodedImage(image);
    // Nothing is drawn when no decoded surface comes back or the box is empty.
    if (!pixels || box.isEmpty()) return;
    const Rect target = placeImage(image->size(), box, mode);
    cairo_save(cr);
    cairo_translate(cr, target.x(), target.y());
    // The scale maps the decoded pixel grid onto the target rectangle. A 20-pixel-wide image in a
    // 10-point target is scaled by 0.5.
    cairo_scale(cr, target.width() / image->pixelWidth(), target.height() / image->pixelHeight());
    cairo_set_source_surface(cr, pixels, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);  // no soft, see-through edges
    // The fill covers only the image's own pixel rectangle. Together with the pad extend, the
    // edges stay opaque and nothing is drawn beyond the image.
    cairo_rectangle(cr, 0, 0, image->pixelWidth(), image->pixelHeight());
    cairo_fill(cr);
    cairo_restore(cr);
}

void paintGradient(cairo_t* cr, const GradientLayer& g, const Rect& r) {
    if (g.colors.empty()) return;
    cairo_pattern_t* p =
        cairo_pattern_create_linear(r.x() + g.startPoint.x * r.width(), r.y() + g.startPoint.y * r.height(),
                                    r.x() + g.endPoint.x * r.width(), r.y() + g.endPoint.y * r.height());
    const std::size_t n = g.colors.size();
    for (std::size_t i = 0; i < n; ++i) {
        // Explicit locations are used only when there is exactly one per colour. Otherwise the
        // stops are spread evenly: three colours land at 0, 0.5 and 1, and a single colour at 0.
        const double at = g.locations.size() == n ? g.locations[i] : (n == 1 ? 0 : double(i) / double(n - 1));
        const Color& c = g.colors[i];
        cairo_pattern_add_color_stop_rgba(p, at, c.red, c.green, c.blue, c.alpha);
    }
    cairo_set_source(cr, p);
    // Fills whatever path the caller has already built, here the layer's rounded rectangle.
    cairo_fill(cr);
    cairo_pattern_destroy(p);
}

// Draws a sublayer in its superlayer's coordinates. The background and gradient fill its frame,
// and its own sublayers are translated to the frame's origin and clipped when masksToBounds. The
// border is drawn on top.
void paintLayer(cairo_t* cr, const Layer& layer) {
    if (layer.hidden || layer.opacity <= 0) return;
    const Rect r = layer.frame;
    cairo_save(cr);
    // A translucent layer is drawn into a group first, so its parts fade as one image and
    // overlapping parts do not show through each other.
    if (layer.opacity < 1) cairo_push_group(cr);
    if (layer.backgroundColor) {
        roundedRect(cr, r, layer.cornerRadius);
        setColor(cr, *layer.backgroundColor);
        cairo_fill(cr);
    }
    if (const auto* gradient = dynamic_cast<const GradientLayer*>(&layer)) {
        roundedRect(cr, r, layer.cornerRadius);
        paintGradient(cr, *gradient, r);
    }
    // This inner save confines the translation and clip to the sublayers, so the border below is
    // drawn unclipped in the outer coordinates.
    cairo_save(cr);
    cairo_translate(cr, r.x(), r.y());
    if (layer.masksToBounds) {
        roundedRect(cr, {0, 0, r.width(), r.height()}, layer.cornerRadius);
        cairo_clip(cr);
    }
    for (const auto& sub : layer.sublayers()) paintLayer(cr, *sub);
    cairo_restore(cr);
    if (layer.borderWidth > 0) {
        // A stroke is centred on its path, so insetting by half the width keeps the whole line
        // inside the frame. The radius shrinks by the same half so the curves stay concentric.
        roundedRect(cr, r.insetBy(layer.borderWidth / 2, layer.borderWidth / 2),
                    layer.cornerRadius - layer.borderWidth / 2);
        cairo_set_line_width(cr, layer.borderWidth);
        setColor(cr, layer.borderColor);
        cairo_stroke(cr);
    }
    if (layer.opacity < 1) {
        cairo_pop_group_to_source(cr);
        // The opacity is applied once, to the grouped result of background, sublayers and border
        // together.
        cairo_paint_with_alpha(cr, layer.opacity);
    }
    cairo_restore(cr);
}

void paintLabel(cairo_t* cr, const Label& label, const Rect& bounds) {
    // Carries over the label's text settings; the attributed text is passed by address only when
    // the label has one.
    TextBlock block{label.text(),          label.attributedText() ? &*label.attributedText() : nullptr,
                    label.font(),          label.textColor(),
                    label.textAlignment(), label.numberOfLines()};
    if (label.adjustsFontSizeToFitWidth && label.numberOfLines() == 1) {
        // Shrinks a one-line text that is too wide, down to half its size, instead of truncating it.
        const double natural = measureText(label.text(), label.font()).width;
        if (natural > bounds.width() && natural > 0) {
            // The factor is the available width over the natural width, floored at 0.5. A
            // 300-point text in a 200-point label draws at two thirds of its size, and in a
            // 100-point label at half.
            block.font.pointSize *= std::max(0.5, bounds.width() / natural);
        }
    }
    drawText(cr, block, bounds, VerticalPlacement::Center);
}

void paintTextField(cairo_t* cr, const TextField& field) {
    // Text and caret are clipped to the field's text rectangle, so long text never spills outside
    // it.
    const Rect box = field.textRect();
    cairo_save(cr);
    cairo_rectangle(cr, box.x(), box.y(), box.width(), box.height());
    cairo_clip(cr);
    const std::string shown = field.displayedText();
    Size drawn;
    // Shown text takes the place of the placeholder; the placeholder is drawn only when nothing is
    // shown.
    if (!shown.empty()) {
        drawn = drawText(cr, {shown, nullptr, field.font, field.textColor, field.textAlignment, 1}, box,
                         VerticalPlacement::Center);
    } else if (!field.placeholder().empty()) {
        const AttributedString* attributed =
            field.attributedPlaceholder() ? &*field.attributedPlaceholder() : nullptr;
        Font font = field.font;
        // The placeholder uses the font of its first attributed run when that run sets one, else
        // the field's font.
        if (attributed && !attributed->runs().empty() && attributed->runs().front().attributes.font) {
            font = *attributed->runs().front().attributes.font;
        }
        drawText(cr, {field.placeholder(), attributed, font, kPlaceholderColor, field.textAlignment, 1}, box,
                 VerticalPlacement::Center);
    }
    // The caret blinks at its place in the text while the field is being edited: after the text before it,
    // from where the alignment put the text's start.
    if (field.isEditing() && std::fmod(secondsOnClock(), 1.0) < 0.5) {
        // The blink test shows the caret during the first half of each clock second and hides it
        // during the second half.
        double start = 0;
        // The text's start is derived from the drawn width for centred and right alignment. drawn
        // is set only for shown text, not for the placeholder.
        if (field.textAlignment == TextAlignment::Center) start = (box.width() - drawn.width) / 2;
        if (field.textAlignment == TextAlignment::Right) start = box.width() - drawn.width;
        const std::string before = field.displayedTextBeforeCaret();
        const double offset = start + (before.empty() ? 0 : measureText(before, field.font).width);
        // The clamp keeps the 2-point caret wholly inside the box; in a 100-point box it stops at
        // x = 98.
        const double x = box.x() + std::clamp(offset, 0.0, std::max(0.0, box.width() - 2));
        // The caret is one line height tall and centred vertically, like the text.
        const double h = field.font.lineHeight();
        cairo_rectangle(cr, x, box.midY() - h / 2, 2, h);
        setColor(cr, kCaretColor);
        cairo_fill(cr);
    }
    cairo_restore(cr);
}

void paintTextView(cairo_t* cr, const TextView& view, const Rect& bounds) {
    const EdgeInsets& in = view.textContainerInset;
    // The text area is the bounds minus the container inset and minus the line padding on the left
    // and right. Bounds 200 wide with insets of 8 give 200 - 16 - 10 = 174 points.
    const Rect box{bounds.x() + in.left + kTextViewLinePadding, bounds.y() + in.top,
                   bounds.width() - in.left - in.right - 2 * kTextViewLinePadding,
                   bounds.height() - in.top - in.bottom};
    // Insets that leave no room mean nothing is drawn.
    if (box.isEmpty()) return;
    // Line count 0 lets the text take as many lines as fit, laid out from the top.
    drawText(cr,
             {view.text(), view.attributedText() ? &*view.attributedText() : nullptr, view.font,
              view.textColor, view.textAlignment, 0},
             box, VerticalPlacement::Top);
}

// Twelve spokes around the centre, the brightest one turning twelve steps a second.
void paintActivityIndicator(cairo_t* cr, const ActivityIndicatorView& spinner, const Rect& bounds) {
    using Style = ActivityIndicatorView::Style;
    // The large styles draw a 37-point indicator and the others a 20-point one, matching the sides
    // the view gives itself; the radius is half of that.
    const bool large = spinner.style() == Style::Large || spinner.style() == Style::WhiteLarge;
    const bool white = spinner.style() == Style::White || spinner.style() == Style::WhiteLarge;
    // The white styles ignore the indicator's own colour.
    const Color color = white ? Color::whiteColor() : spinner.color;
    const double radius = (large ? 37 : 20) / 2.0;
    // While animating, the lead spoke advances every twelfth of a second and wraps at 12; when
    // stopped it stays at spoke 0. At 2.3 seconds, floor(27.6) = 27 and 27 % 12 = 3.
    const int lead = spinner.isAnimating() ? static_cast<int>(std::floor(secondsOnClock() * 12)) % 12 : 0;
    cairo_save(cr);
    cairo_translate(cr, bounds.midX(), bounds.midY());
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_width(cr, radius * 0.22);
    for (int i = 0; i < 12; ++i) {
        // Spoke 0 points straight up, and each next one is 30 degrees further clockwise.
        const double angle = i * M_PI / 6 - M_PI / 2;
        // Age counts spokes behind the lead, from 0 for the lead up to 11. Alpha falls from full
        // to 1 - 11/14, about a fifth, so no spoke disappears.
        const int age = (lead - i + 12) % 12;
        // Each spoke runs from 45% to 90% of the radius.
        cairo_move_to(cr, std::cos(angle) * radius * 0.45, std::sin(angle) * radius * 0.45);
        cairo_line_to(cr, std::cos(angle) * radius * 0.9, std::sin(angle) * radius * 0.9);
        setColor(cr, color.withAlpha(color.alpha * (1.0 - age / 14.0)));
        cairo_stroke(cr);
    }
    cairo_restore(cr);
}

// Hairlines between the rows, inset from the left as the device draws them.
void paintTableSeparators(cairo_t* cr, const TableView& table) {
    if (!table.separatorsShown || !table.separatorColor) return;
    const double width = table.bounds().width();
    // Draws one hairline under every row except the last; an empty or one-row table draws none.
    for (int row = 0; row + 1 < table.rowCount(); ++row) {
        const Rect r = table.rectForRow({0, row});
        // Each separator starts 15 points from the left and is half a point tall, with its bottom
        // on the row's lower edge.
        cairo_rectangle(cr, 15, r.maxY() - 0.5, std::max(0.0, width - 15), 0.5);
    }
    // All the separator rectangles are filled in a single pass with one colour.
    setColor(cr, *table.separatorColor);
    cairo_fill(cr);
}

// What the view itself shows above its background and sublayers, below its subviews.
void paintContent(cairo_t* cr, const View& view, const Rect& bounds) {
    // The types are tried in this order and only the first match draws content. A button draws
    // only its current background image here, stretched to its bounds.
    if (const auto* field = dynamic_cast<const TextField*>(&view)) {
        paintTextField(cr, *field);
    } else if (const auto* button = dynamic_cast<const Button*>(&view)) {
        paintImage(cr, button->currentBackgroundImage(), bounds, ContentMode::ScaleToFill);
    } else if (const auto* label = dynamic_cast<const Label*>(&view)) {
        paintLabel(cr, *label, bounds);
    } else if (const auto* image = dynamic_cast<const ImageView*>(&view)) {
        paintImage(cr, image->image(), bounds, image->contentMode());
    } else if (const auto* text = dynamic_cast<const TextView*>(&view)) {
        paintTextView(cr, *text, bounds);
    } else if (const auto* spinner = dynamic_cast<const ActivityIndicatorView*>(&view)) {
        paintActivityIndicator(cr, *spinner, bounds);
    }
}

void paintBody(cairo_t* cr, const View& view, const Size& size) {
    const Rect local{0, 0, size.width, size.height};
    const Layer& layer = view.layer();
    // A clear or unset background draws nothing.
    if (auto background = view.presentationBackgroundColor(); background && !background->isClear()) {
        roundedRect(cr, local, layer.cornerRadius);
        setColor(cr, *background);
        cairo_fill(cr);
    }
    cairo_save(cr);
    // masksToBounds clips the sublayers, content and subviews to the rounded bounds, but not the
    // border, which is drawn after the restore.
    if (layer.masksToBounds) {
        roundedRect(cr, local, layer.cornerRadius);
        cairo_clip(cr);
    }
    for (const auto& sub : layer.sublayers()) paintLayer(cr, *sub);
    paintContent(cr, view, local);
    // The bounds origin is the scroll position, and subviews are shifted by its negative. With
    // origin y = 100, a child at y = 150 is drawn at 50. Sublayers and content are drawn before
    // this shift and do not scroll.
    const Point scroll = view.bounds().origin;
    cairo_translate(cr, -scroll.x, -scroll.y);
    for (const auto& child : view.subviews()) paintView(cr, *child);
    // Separators are drawn after the cells and in scrolled coordinates, so they lie over the cells
    // and scroll with them.
    if (const auto* table = dynamic_cast<const TableView*>(&view)) paintTableSeparators(cr, *table);
    cairo_restore(cr);
    // The border lies over the content, inside the bounds.
    if (layer.borderWidth > 0) {
        const double half = layer.borderWidth / 2;
        // Uses the same half-width inset as layers, so the stroke lies wholly inside the bounds.
        roundedRect(cr, local.insetBy(half, half), layer.cornerRadius - half);
        cairo_set_line_width(cr, layer.borderWidth);
        setColor(cr, layer.borderColor);
        cairo_stroke(cr);
    }
}

void paintWithAlpha(cairo_t* cr, const View& view, const Size& size, double alpha) {
    // A view that is practically opaque is drawn directly, without the offscreen group.
    if (alpha >= 0.999) {
        paintBody(cr, view, size);
        return;
    }
    // The view and its subviews fade together, as one layer.
    cairo_push_group(cr);
    paintBody(cr, view, size);
    cairo_pop_group_to_source(cr);
    cairo_paint_with_alpha(cr, alpha);
}

}  // namespace

void paintView(cairo_t* cr, const View& view) {
    // Hidden or practically transparent views are skipped together with their whole subtrees.
    if (view.isHidden()) return;
    const double alpha = view.presentationAlpha();
    if (alpha <= 0.001) return;
    // The presentation frame is where any animation has the view right now. Translating to its
    // origin makes that point the origin paintBody draws from.
    const Rect frame = view.presentationFrame();
    cairo_save(cr);
    cairo_translate(cr, frame.x(), frame.y());
    paintWithAlpha(cr, view, frame.size, alpha);
    cairo_restore(cr);
}

void paintViewAtOrigin(cairo_t* cr, const View& view) {
    if (view.isHidden()) return;
    const double alpha = view.presentationAlpha();
    if (alpha <= 0.001) return;
    // Works like paintView but without the translation, so the view's top left corner lands at the
    // context's origin.
    paintWithAlpha(cr, view, view.presentationFrame().size, alpha);
}

}  // namespace uikit::render
