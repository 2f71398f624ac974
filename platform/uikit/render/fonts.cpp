#include "platform/uikit/render/fonts.h"

#include "platform/foundation/device_profile.h"
#include "platform/uikit/render/text_layout.h"
#include "platform/uikit/text_wrapping.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

namespace uikit::render {
namespace {

// Liberation Sans keeps the proportions of the device's system font, so texts that the layouts size for it
// fit their frames (DejaVu Sans, the usual "sans-serif", runs about a tenth wider and cut clock digits and
// button titles short); "sans-serif" stands in where it is missing.
constexpr const char* kSystemFamily = "Liberation Sans, sans-serif";

// The Pango language of the player's first preferred language: it picks the Han glyph variant of the CJK
// fallback.
PangoLanguage* preferredPangoLanguage() {
    const auto languages = platform::DeviceProfile::preferredLanguages();
    const std::string first = languages.empty() ? std::string("en") : languages.front();
    const char* tag = "en";
    if (first.find("Hant") != std::string::npos || first.find("TW") != std::string::npos ||
        first.find("HK") != std::string::npos) {
        tag = "zh-tw";
    } else if (first.rfind("zh", 0) == 0) {
        tag = "zh-cn";
    } else if (first.rfind("ko", 0) == 0) {
        tag = "ko";
    } else if (first.rfind("ja", 0) == 0) {
        tag = "ja";
    }
    return pango_language_from_string(tag);
}

struct ContextDeleter {
    void operator()(PangoContext* c) const { g_object_unref(c); }
};

using Context = std::unique_ptr<PangoContext, ContextDeleter>;

// Metrics are not hinted, so a text measures the same at every scale and the drawing at 3x matches the layout
// done in points.
Context newContext() {
    PangoFontMap* map = pango_cairo_font_map_get_default();
    PangoContext* c = pango_font_map_create_context(map);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(c, options);
    cairo_font_options_destroy(options);
    pango_context_set_round_glyph_positions(c, FALSE);
    return Context(c);
}

// One context per thread and purpose: Pango objects are not shared between threads, and a drawing context
// takes the canvas's transformation, which measuring must not see.
PangoContext* threadContext(bool forDrawing) {
    thread_local Context measuring = newContext();
    thread_local Context drawing = newContext();
    PangoContext* c = forDrawing ? drawing.get() : measuring.get();
    pango_context_set_language(c, preferredPangoLanguage());
    return c;
}

struct DescriptionDeleter {
    void operator()(PangoFontDescription* d) const { pango_font_description_free(d); }
};
using Description = std::unique_ptr<PangoFontDescription, DescriptionDeleter>;

Description descriptionFor(const Font& font) {
    Description d(pango_font_description_new());
    pango_font_description_set_family(d.get(), kSystemFamily);
    pango_font_description_set_weight(d.get(), font.isBold() ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_absolute_size(d.get(), std::max(1.0, font.pointSize) * PANGO_SCALE);
    return d;
}

struct LayoutDeleter {
    void operator()(PangoLayout* l) const { g_object_unref(l); }
};
using Layout = std::unique_ptr<PangoLayout, LayoutDeleter>;

// Pango takes only valid UTF-8; a broken byte shows as U+FFFD, as the device shows it.
std::string validUtf8(std::string_view text) {
    if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return std::string(text);
    gchar* fixed = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    std::string out(fixed);
    g_free(fixed);
    return out;
}

Layout makeLayout(std::string_view text, const Font& font, bool forDrawing = false) {
    Layout layout(pango_layout_new(threadContext(forDrawing)));
    const Description d = descriptionFor(font);
    pango_layout_set_font_description(layout.get(), d.get());
    const std::string valid = validUtf8(text);
    pango_layout_set_text(layout.get(), valid.c_str(), static_cast<int>(valid.size()));
    return layout;
}

guint16 component(double v) {
    return static_cast<guint16>(std::lround(std::clamp(v, 0.0, 1.0) * 65535.0));
}

// The attributed runs as Pango attributes; UTF-16 ranges become byte ranges of the UTF-8 text.
PangoAttrList* attributesOf(const AttributedString& text) {
    PangoAttrList* list = pango_attr_list_new();
    const std::string& s = text.string();
    for (const auto& run : text.runs()) {
        const auto start = static_cast<guint>(utf8OffsetOfUtf16(s, run.range.location));
        const auto end = static_cast<guint>(utf8OffsetOfUtf16(s, run.range.end()));
        if (end <= start) continue;
        auto add = [&](PangoAttribute* a) {
            a->start_index = start;
            a->end_index = end;
            pango_attr_list_insert(list, a);
        };
        const auto& at = run.attributes;
        if (at.foregroundColor) {
            const Color& c = *at.foregroundColor;
            add(pango_attr_foreground_new(component(c.red), component(c.green), component(c.blue)));
            if (c.alpha < 1) add(pango_attr_foreground_alpha_new(component(c.alpha)));
        }
        if (at.backgroundColor) {
            const Color& c = *at.backgroundColor;
            add(pango_attr_background_new(component(c.red), component(c.green), component(c.blue)));
        }
        if (at.font) {
            add(pango_attr_size_new_absolute(static_cast<int>(at.font->pointSize * PANGO_SCALE)));
            add(pango_attr_weight_new(at.font->isBold() ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL));
        }
        if (at.underline) add(pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    }
    return list;
}

PangoAlignment pangoAlignment(TextAlignment alignment) {
    switch (alignment) {
        case TextAlignment::Center:
            return PANGO_ALIGN_CENTER;
        case TextAlignment::Right:
            return PANGO_ALIGN_RIGHT;
        default:
            return PANGO_ALIGN_LEFT;
    }
}

Size logicalSize(PangoLayout* layout) {
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    return {logical.width / double(PANGO_SCALE), logical.height / double(PANGO_SCALE)};
}

}  // namespace

Size measureWithFonts(std::string_view text, const Font& font) {
    if (text.empty()) return {0, 0};
    Layout layout = makeLayout(text, font);
    const Size s = logicalSize(layout.get());
    return {std::ceil(s.width), std::ceil(s.height)};
}

// Wrapped as the label draws it: at word boundaries, a word longer than the line between characters.
Size measureWrappedWithFonts(std::string_view text, const Font& font, double width) {
    if (text.empty()) return {0, 0};
    Layout layout = makeLayout(text, font);
    pango_layout_set_width(layout.get(), static_cast<int>(std::max(width, 1.0) * PANGO_SCALE));
    pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
    const Size s = logicalSize(layout.get());
    return {std::ceil(s.width), std::ceil(s.height)};
}

void installTextMeasurer() {
    setTextMeasurer(measureWithFonts);
    setWrappedTextMeasurer(measureWrappedWithFonts);
}

int unknownGlyphCount(std::string_view text, const Font& font) {
    Layout layout = makeLayout(text, font);
    return pango_layout_get_unknown_glyphs_count(layout.get());
}

std::vector<std::string> fontFamiliesUsed(std::string_view text, const Font& font) {
    Layout layout = makeLayout(text, font);
    std::vector<std::string> families;
    PangoLayoutIter* iter = pango_layout_get_iter(layout.get());
    do {
        PangoLayoutRun* run = pango_layout_iter_get_run_readonly(iter);
        if (!run) continue;
        PangoFontDescription* d = pango_font_describe(run->item->analysis.font);
        const char* family = pango_font_description_get_family(d);
        if (family && std::find(families.begin(), families.end(), family) == families.end()) {
            families.emplace_back(family);
        }
        pango_font_description_free(d);
    } while (pango_layout_iter_next_run(iter));
    pango_layout_iter_free(iter);
    return families;
}

Size drawText(cairo_t* cr, const TextBlock& block, const Rect& box, VerticalPlacement placement) {
    if (block.text.empty() || box.width() <= 0) return {};
    pango_cairo_update_context(cr, threadContext(true));
    Layout layout = makeLayout(block.text, block.font, true);
    PangoLayout* l = layout.get();
    if (block.attributed) {
        PangoAttrList* attributes = attributesOf(*block.attributed);
        pango_layout_set_attributes(l, attributes);
        pango_attr_list_unref(attributes);
    }
    pango_layout_set_width(l, static_cast<int>(box.width() * PANGO_SCALE));
    pango_layout_set_alignment(l, pangoAlignment(block.alignment));
    pango_layout_set_justify(l, block.alignment == TextAlignment::Justified);
    pango_layout_set_wrap(l, PANGO_WRAP_WORD_CHAR);
    pango_layout_set_ellipsize(l, PANGO_ELLIPSIZE_END);
    if (block.numberOfLines > 0) {
        pango_layout_set_height(l, -block.numberOfLines);  // at most that many lines, the last one truncated
    } else {
        pango_layout_set_height(l, static_cast<int>(std::max(box.height(), 1.0) * PANGO_SCALE));
    }
    const Size size = logicalSize(l);
    const double y =
        placement == VerticalPlacement::Center ? box.y() + (box.height() - size.height) / 2 : box.y();
    cairo_save(cr);
    cairo_set_source_rgba(cr, block.color.red, block.color.green, block.color.blue, block.color.alpha);
    cairo_move_to(cr, box.x(), y);
    pango_cairo_show_layout(cr, l);
    cairo_restore(cr);
    return size;
}

}  // namespace uikit::render
