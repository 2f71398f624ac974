// Draws every picture of VeskelImage.bundle: the panel backgrounds and the icons, as PNG files into one
// folder. The resource build runs it and encrypts what it draws; nobody edits the pictures by hand, so
// changing the look of the SDK's panels means changing this program.
//
// One look for all of them: navy ink (#1F2A44), the SDK's warm yellow (#FCCD26, the confirm button's colour),
// round-capped strokes, round badges for the panels' icons and rounded squares for the bundle's spare set.
// Backgrounds are drawn at 2x (a 320-point panel is 640 pixels), icons at 3x.
//
//   corvane-draw-resources <output folder>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

struct Rgb {
    double r, g, b;
};
// Maps 0–255 channel values to the 0..1 doubles cairo takes; rgb(252, 205, 38) becomes about
// (0.988, 0.804, 0.149).
constexpr Rgb rgb(int r, int g, int b) {
    return {r / 255.0, g / 255.0, b / 255.0};
}

constexpr Rgb kInk = rgb(31, 42, 68);
constexpr Rgb kYellow = rgb(252, 205, 38);
constexpr Rgb kBlue = rgb(65, 129, 254);
constexpr Rgb kWhite = rgb(255, 255, 255);
constexpr Rgb kFacebook = rgb(24, 119, 242);
constexpr Rgb kRed = rgb(226, 72, 62);
constexpr Rgb kGreen = rgb(52, 168, 83);
constexpr Rgb kGoogleBlue = rgb(66, 133, 244);
constexpr Rgb kGoogleRed = rgb(234, 67, 53);
constexpr Rgb kGoogleYellow = rgb(251, 188, 5);
constexpr double kPi = 3.14159265358979323846;

void setColor(cairo_t* cr, Rgb c, double alpha = 1.0) {
    cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha);
}

// Adds a closed sub-path clockwise from the top edge, one quarter arc per corner; y grows
// downwards in cairo, so increasing angles turn clockwise. The new sub-path keeps cairo from
// joining the first arc to an earlier current point. r should not exceed half of w or h, or the
// corner arcs overlap.
void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -kPi / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, kPi / 2);
    cairo_arc(cr, x + r, y + h - r, r, kPi / 2, kPi);
    cairo_arc(cr, x + r, y + r, r, kPi, 3 * kPi / 2);
    cairo_close_path(cr);
}

// Glyphs are drawn in a 100 x 100 box; the caller scales the box into the picture.
void pen(cairo_t* cr, Rgb c, double width = 7) {
    // The width is in glyph-box units and cairo applies the current scale when stroking, so width
    // 7 in a 44.64-pixel box strokes about 3.1 pixels.
    setColor(cr, c);
    cairo_set_line_width(cr, width);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
}

using Glyph = std::function<void(cairo_t*, Rgb)>;

// Two 38 x 22 stadiums (radius 11 is half their height) overlap by 8 units, spanning x -34 to 4
// and -4 to 34, and the rotation about the box centre tilts the pair; save and restore keep the
// rotation out of later drawing.
void glyphChain(cairo_t* cr, Rgb c) {
    pen(cr, c);
    cairo_save(cr);
    cairo_translate(cr, 50, 50);
    cairo_rotate(cr, -kPi / 4);
    roundedRect(cr, -34, -11, 38, 22, 11);
    cairo_stroke(cr);
    roundedRect(cr, -4, -11, 38, 22, 11);
    cairo_stroke(cr);
    cairo_restore(cr);
}

// Both arrows go out in one stroke, each move_to starting a new sub-path: the upper shaft at y 38
// points right and the lower at y 64 points left, each head meeting its shaft's end.
void glyphSwap(cairo_t* cr, Rgb c) {
    pen(cr, c);
    cairo_move_to(cr, 22, 38);
    cairo_line_to(cr, 78, 38);
    cairo_move_to(cr, 64, 24);
    cairo_line_to(cr, 78, 38);
    cairo_line_to(cr, 64, 52);
    cairo_move_to(cr, 78, 64);
    cairo_line_to(cr, 22, 64);
    cairo_move_to(cr, 36, 50);
    cairo_line_to(cr, 22, 64);
    cairo_line_to(cr, 36, 78);
    cairo_stroke(cr);
}

// The arc from pi to 2 pi is the upper half circle in cairo's downward y, a band spanning x 22 to
// 78. The filled ear cups straddle its ends, and the curve from the right cup's foot ends at the
// microphone dot at (53, 86).
void glyphHeadset(cairo_t* cr, Rgb c) {
    pen(cr, c);
    cairo_arc(cr, 50, 52, 28, kPi, 2 * kPi);
    cairo_stroke(cr);
    roundedRect(cr, 17, 50, 14, 24, 6);
    cairo_fill(cr);
    roundedRect(cr, 69, 50, 14, 24, 6);
    cairo_fill(cr);
    cairo_move_to(cr, 76, 74);
    cairo_curve_to(cr, 76, 84, 66, 86, 56, 86);
    cairo_stroke(cr);
    cairo_arc(cr, 53, 86, 5, 0, 2 * kPi);
    cairo_fill(cr);
}

// The outlined bubble at the upper left and the filled one at the lower right overlap; the filled
// one is drawn last, so it covers the outline where they meet.
void glyphBubbles(cairo_t* cr, Rgb c) {
    pen(cr, c);
    roundedRect(cr, 14, 18, 52, 38, 12);
    cairo_stroke(cr);
    cairo_move_to(cr, 26, 56);
    cairo_line_to(cr, 22, 68);
    cairo_line_to(cr, 38, 56);
    cairo_stroke(cr);
    roundedRect(cr, 44, 46, 42, 30, 10);
    cairo_fill(cr);
    cairo_move_to(cr, 72, 74);
    cairo_line_to(cr, 78, 86);
    cairo_line_to(cr, 62, 74);
    cairo_fill(cr);
}

void glyphPhone(cairo_t* cr, Rgb c) {
    pen(cr, c);
    roundedRect(cr, 30, 12, 40, 76, 9);
    cairo_stroke(cr);
    cairo_move_to(cr, 44, 22);
    cairo_line_to(cr, 56, 22);
    cairo_stroke(cr);
    cairo_arc(cr, 50, 77, 4, 0, 2 * kPi);
    cairo_fill(cr);
}

void glyphEnvelope(cairo_t* cr, Rgb c) {
    pen(cr, c);
    roundedRect(cr, 14, 24, 72, 52, 8);
    cairo_stroke(cr);
    cairo_move_to(cr, 18, 30);
    cairo_line_to(cr, 50, 54);
    cairo_line_to(cr, 82, 30);
    cairo_stroke(cr);
}

// A plain fruit silhouette with a leaf, filled.
void glyphApple(cairo_t* cr, Rgb c) {
    // Filled only, so no pen: the body is one closed path of six curves that starts and ends at
    // the notch at (50, 34), and the leaf is a second closed shape filled separately.
    setColor(cr, c);
    cairo_move_to(cr, 50, 34);
    cairo_curve_to(cr, 40, 26, 18, 28, 18, 52);
    cairo_curve_to(cr, 18, 72, 32, 90, 42, 88);
    cairo_curve_to(cr, 46, 87, 48, 85, 50, 85);
    cairo_curve_to(cr, 52, 85, 54, 87, 58, 88);
    cairo_curve_to(cr, 68, 90, 82, 72, 82, 52);
    cairo_curve_to(cr, 82, 28, 60, 26, 50, 34);
    cairo_close_path(cr);
    cairo_fill(cr);
    cairo_move_to(cr, 51, 30);
    cairo_curve_to(cr, 50, 20, 56, 12, 66, 10);
    cairo_curve_to(cr, 67, 20, 61, 28, 51, 30);
    cairo_close_path(cr);
    cairo_fill(cr);
}

// The ring letter, in four colours or in `c` alone.
void glyphG(cairo_t* cr, Rgb c, bool fullColour) {
    // The ring's centre line has radius 30 and the stroke is 13 wide, so the ring spans radii 23.5
    // to 36.5. The bar runs from the centre to 50 + 36.5 = 86.5 and is 13 tall around y 50, ending
    // flush with the ring's outer edge.
    const double r = 30;
    cairo_set_line_width(cr, 13);
    // Butt caps keep the seams between coloured arcs straight. The arcs cover 0 to 1.75 pi
    // together, so the gap runs from 1.75 pi to 2 pi.
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    struct Arc {
        double from, to;
        Rgb colour;
    };
    // Clockwise from the bar, leaving the opening at the upper right.
    const Arc arcs[] = {{1.20 * kPi, 1.75 * kPi, kGoogleRed},
                        {0.80 * kPi, 1.20 * kPi, kGoogleYellow},
                        {0.25 * kPi, 0.80 * kPi, kGreen},
                        {0.00 * kPi, 0.25 * kPi, kGoogleBlue}};
    for (const auto& a : arcs) {
        // In mono mode every arc and the bar take c, so the letter comes out in one colour.
        setColor(cr, fullColour ? a.colour : c);
        cairo_new_path(cr);
        cairo_arc(cr, 50, 50, r, a.from, a.to);
        cairo_stroke(cr);
    }
    setColor(cr, fullColour ? kGoogleBlue : c);
    cairo_rectangle(cr, 50, 43.5, r + 6.5, 13);
    cairo_fill(cr);
}

void glyphPerson(cairo_t* cr, Rgb c) {
    setColor(cr, c);
    cairo_arc(cr, 50, 34, 16, 0, 2 * kPi);
    cairo_fill(cr);
    cairo_move_to(cr, 18, 86);
    cairo_curve_to(cr, 18, 64, 32, 56, 50, 56);
    cairo_curve_to(cr, 68, 56, 82, 64, 82, 86);
    cairo_close_path(cr);
    cairo_fill(cr);
}

void glyphLetterF(cairo_t* cr, Rgb c) {
    // Width 12 with butt caps, so the stem ends flat at y 92 and the hook ends flat at (74, 22).
    pen(cr, c, 12);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    cairo_move_to(cr, 55, 92);
    cairo_line_to(cr, 55, 40);
    cairo_curve_to(cr, 55, 27, 62, 22, 74, 22);
    cairo_stroke(cr);
    cairo_move_to(cr, 38, 50);
    cairo_line_to(cr, 72, 50);
    cairo_stroke(cr);
}

void glyphClock(cairo_t* cr, Rgb c) {
    // The hands run from 12 o'clock into the centre and on towards the lower right as one path, so
    // the round join rounds the corner at the centre.
    pen(cr, c);
    cairo_arc(cr, 50, 50, 34, 0, 2 * kPi);
    cairo_stroke(cr);
    cairo_move_to(cr, 50, 28);
    cairo_line_to(cr, 50, 50);
    cairo_line_to(cr, 66, 60);
    cairo_stroke(cr);
}

void glyphCross(cairo_t* cr, Rgb c) {
    pen(cr, c, 9);
    cairo_move_to(cr, 30, 30);
    cairo_line_to(cr, 70, 70);
    cairo_move_to(cr, 70, 30);
    cairo_line_to(cr, 30, 70);
    cairo_stroke(cr);
}

void glyphWarning(cairo_t* cr, Rgb c) {
    pen(cr, c);
    cairo_move_to(cr, 50, 14);
    cairo_line_to(cr, 88, 82);
    cairo_line_to(cr, 12, 82);
    cairo_close_path(cr);
    cairo_stroke(cr);
    // The triangle is stroked at width 7; this second pen call thickens only the exclamation bar,
    // and the dot below is filled, so its width plays no part.
    pen(cr, c, 9);
    cairo_move_to(cr, 50, 40);
    cairo_line_to(cr, 50, 58);
    cairo_stroke(cr);
    cairo_arc(cr, 50, 70, 5, 0, 2 * kPi);
    cairo_fill(cr);
}

// Two arcs chasing each other round a circle.
void glyphSwitchCircle(cairo_t* cr, Rgb c) {
    pen(cr, c);
    // Strokes an arc of radius 28, then an arrowhead at its end. (x, y) is the end point, t the
    // unit tangent for increasing angle and n the outward normal, so both barbs start 12 units
    // back along the travel direction, 10 units to either side.
    auto arrowArc = [cr](double from, double to) {
        cairo_new_path(cr);
        cairo_arc(cr, 50, 50, 28, from, to);
        cairo_stroke(cr);
        const double x = 50 + 28 * std::cos(to), y = 50 + 28 * std::sin(to);
        const double tx = -std::sin(to), ty = std::cos(to);  // direction of travel at the arc's end
        const double nx = std::cos(to), ny = std::sin(to);
        cairo_move_to(cr, x - 12 * tx + 10 * nx, y - 12 * ty + 10 * ny);
        cairo_line_to(cr, x, y);
        cairo_line_to(cr, x - 12 * tx - 10 * nx, y - 12 * ty - 10 * ny);
        cairo_stroke(cr);
    };
    // Each arc spans 0.75 pi and the second is the first turned by pi, leaving two 0.25 pi gaps,
    // at 0.85–1.1 pi and 1.85–2.1 pi.
    arrowArc(1.1 * kPi, 1.85 * kPi);
    arrowArc(0.1 * kPi, 0.85 * kPi);
}

// Pictures
// ------------------------------------------------------------------------------------------------------

struct Picture {
    // Width and height are pixels; they size the image surface and are passed on to draw.
    std::string name;
    int width, height;
    std::function<void(cairo_t*, int, int)> draw;
};

// Maps the glyphs' 100 x 100 box onto a square of side pixels with its top left corner at (x, y);
// side 44.64 gives a scale of 0.4464. Save and restore undo the transform and any colour, width or
// cap the body sets.
void inBox(cairo_t* cr, double x, double y, double side, const std::function<void(cairo_t*)>& body) {
    cairo_save(cr);
    cairo_translate(cr, x, y);
    cairo_scale(cr, side / 100.0, side / 100.0);
    body(cr);
    cairo_restore(cr);
}

// Round badge: the panels' icons.
std::function<void(cairo_t*, int, int)> badge(Rgb fill, Glyph glyph, Rgb ink, double glyphShare = 0.62) {
    // The disc's radius is one less than half the shorter side, so its antialiased edge stays
    // inside the picture. The glyph box is glyphShare of that side and centred: a 72-pixel badge
    // at 0.62 gets a 44.64-pixel box at offset 13.68.
    return [=](cairo_t* cr, int w, int h) {
        const double side = std::min(w, h);
        setColor(cr, fill);
        cairo_arc(cr, w / 2.0, h / 2.0, side / 2.0 - 1, 0, 2 * kPi);
        cairo_fill(cr);
        const double g = side * glyphShare;
        inBox(cr, (w - g) / 2, (h - g) / 2, g, [&](cairo_t* c) { glyph(c, ink); });
    };
}

// Rounded-square tile: the spare set that sits in the bundle.
std::function<void(cairo_t*, int, int)> tile(Rgb fill, Glyph glyph, Rgb ink) {
    // The square is inset one pixel per side with a corner radius of 0.24 of the shorter side
    // (17.28 at 72 pixels). The glyph box is fixed at 0.6 of it, 43.2 pixels at offset 14.4.
    return [=](cairo_t* cr, int w, int h) {
        const double side = std::min(w, h);
        setColor(cr, fill);
        roundedRect(cr, 1, 1, w - 2, h - 2, side * 0.24);
        cairo_fill(cr);
        const double g = side * 0.6;
        inBox(cr, (w - g) / 2, (h - g) / 2, g, [&](cairo_t* c) { glyph(c, ink); });
    };
}

std::function<void(cairo_t*, int, int)> bare(Glyph glyph, Rgb ink) {
    // No backdrop: the glyph box takes the whole shorter side, centred along the longer one, so a
    // 72 x 72 picture scales the box by 0.72.
    return [=](cairo_t* cr, int w, int h) {
        const double side = std::min(w, h);
        inBox(cr, (w - side) / 2, (h - side) / 2, side, [&](cairo_t* c) { glyph(c, ink); });
    };
}

void chevron(cairo_t* cr, int w, int h, bool pointsLeft, Rgb ink) {
    // The stroke is 0.28 of the width, and every point is inset by half the stroke plus one pixel
    // so the round caps stay inside. For 48 x 75 that gives stroke 13.44 and inset 7.72, so a
    // left-pointing tip sits at (7.72, 37.5) with the tails at x 40.28.
    const double stroke = w * 0.28;
    cairo_set_line_width(cr, stroke);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    setColor(cr, ink);
    const double inset = stroke / 2 + 1;
    const double tipX = pointsLeft ? inset : w - inset;
    const double tailX = pointsLeft ? w - inset : inset;
    cairo_move_to(cr, tailX, inset);
    cairo_line_to(cr, tipX, h / 2.0);
    cairo_line_to(cr, tailX, h - inset);
    cairo_stroke(cr);
}

// Panel backgrounds: a light card with rounded corners, a tinted header band and a quiet diagonal texture, so
// the black titles and white menu rows read well on top.
std::function<void(cairo_t*, int, int)> panelBackground(Rgb top, Rgb bottom, Rgb accent) {
    return [=](cairo_t* cr, int w, int h) {
        // The corner radius is 0.06 of the width, 38.4 pixels at 640. Clipping to the card keeps
        // the gradient, texture, glow and header inside the rounded corners.
        const double radius = w * 0.06;
        roundedRect(cr, 0, 0, w, h, radius);
        cairo_clip(cr);

        // The gradient runs from top at y 0 to bottom at y h. The pattern is destroyed right after
        // painting, since setting it as the source gives the context its own reference.
        cairo_pattern_t* base = cairo_pattern_create_linear(0, 0, 0, h);
        cairo_pattern_add_color_stop_rgb(base, 0, top.r, top.g, top.b);
        cairo_pattern_add_color_stop_rgb(base, 1, bottom.r, bottom.g, bottom.b);
        cairo_set_source(cr, base);
        cairo_paint(cr);
        cairo_pattern_destroy(base);

        // texture
        setColor(cr, accent, 0.06);
        cairo_set_line_width(cr, w * 0.012);
        // Each line rises at 45 degrees from (x, h) to (x + h, 0). Starting x at -h makes the
        // first line end at the top left corner, so the lines cover the whole card, spaced 38.4
        // pixels at width 640 and stroked together.
        for (double x = -h; x < w; x += w * 0.06) {
            cairo_move_to(cr, x, h);
            cairo_line_to(cr, x + h, 0);
        }
        cairo_stroke(cr);

        // a soft glow in the lower right corner, away from the title and the menu's left-hand icons
        cairo_pattern_t* glow = cairo_pattern_create_radial(w, h, 0, w, h, w * 0.7);
        // The glow fades from 30 percent accent at the corner to nothing at 0.7 of the width, 448
        // pixels at 640.
        cairo_pattern_add_color_stop_rgba(glow, 0, accent.r, accent.g, accent.b, 0.30);
        cairo_pattern_add_color_stop_rgba(glow, 1, accent.r, accent.g, accent.b, 0);
        cairo_set_source(cr, glow);
        cairo_paint(cr);
        cairo_pattern_destroy(glow);

        // header band: 52 of 320 points
        const double header = h * 52.0 / 320.0;
        setColor(cr, kWhite, 0.55);
        cairo_rectangle(cr, 0, 0, w, header);
        cairo_fill(cr);
        setColor(cr, accent);
        // An accent bar sits on the band's lower edge: at 640 x 640 it starts at x 60.16 and spans
        // 76.8 by 7.68 pixels, with ends rounded by half its height, so its bottom meets the
        // band's 104-pixel edge.
        roundedRect(cr, w * 0.094, header - h * 0.012, w * 0.12, h * 0.012, h * 0.006);
        cairo_fill(cr);

        // thin frame
        cairo_reset_clip(cr);
        setColor(cr, kInk, 0.12);
        cairo_set_line_width(cr, 2);
        roundedRect(cr, 1, 1, w - 2, h - 2, radius - 1);
        cairo_stroke(cr);
    };
}

// Lists each picture's file name, pixel size and drawing; main draws them in this order. The
// lambdas fit glyphApple and the two glyphG modes to the Glyph form that badge and tile take.
std::vector<Picture> pictures() {
    const Rgb warmTop = rgb(255, 251, 236), warmBottom = rgb(255, 255, 255);
    const Rgb coolTop = rgb(236, 243, 255), coolBottom = rgb(250, 252, 255);
    const Rgb mintTop = rgb(238, 250, 244), mintBottom = rgb(255, 255, 255);
    auto apple = [](cairo_t* cr, Rgb c) { glyphApple(cr, c); };
    // Full colour uses the arcs' own colours, so the white ink passed with this glyph never shows.
    auto googleColour = [](cairo_t* cr, Rgb c) { glyphG(cr, c, true); };
    auto googleMono = [](cairo_t* cr, Rgb c) { glyphG(cr, c, false); };
    return {
        // loaded by the panels
        {"Qlkungbg.png", 640, 640, panelBackground(warmTop, warmBottom, kYellow)},
        {"Qltongbg.png", 640, 640, panelBackground(coolTop, coolBottom, kBlue)},
        {"Qlbangbg.png", 640, 640, panelBackground(mintTop, mintBottom, kGreen)},
        {"Qlbackicon.png", 48, 75, [](cairo_t* cr, int w, int h) { chevron(cr, w, h, true, kInk); }},
        {"Qliconclose.png", 66, 66, badge(rgb(232, 235, 241), glyphCross, kInk, 0.7)},
        {"Qlicontime.png", 72, 72, bare(glyphClock, kInk)},
        {"Qlicon-facebook.png", 105, 105, badge(kFacebook, glyphLetterF, kWhite, 0.8)},
        {"Qlentericon.png", 30, 45,
         [](cairo_t* cr, int w, int h) { chevron(cr, w, h, false, rgb(150, 156, 170)); }},
        {"Qlbgngicon.png", 72, 72, badge(kInk, glyphChain, kYellow)},
        {"Qliconqiehuan.png", 72, 72, badge(kInk, glyphSwap, kYellow)},
        {"Qliconserver.png", 72, 72, badge(kInk, glyphHeadset, kYellow)},
        {"cafeicon.png", 72, 72, badge(kInk, glyphBubbles, kYellow)},
        {"Qliconphone.png", 72, 72, badge(kYellow, glyphPhone, kInk)},
        {"Qliconemail.png", 72, 72, badge(kInk, glyphEnvelope, kYellow)},
        {"Qliconiphone.png", 72, 72, badge(rgb(20, 20, 22), apple, kWhite)},
        {"Qlicongoogle.png", 72, 72, badge(rgb(241, 243, 246), googleColour, kWhite, 0.7)},
        {"youkeicon.png", 72, 72, badge(kInk, glyphPerson, kYellow)},
        // the spare set in the bundle
        {"qiehuan.png", 72, 72, tile(kYellow, glyphSwitchCircle, kInk)},
        {"mailIcon.png", 72, 72, tile(kYellow, glyphEnvelope, kInk)},
        {"icon_time.png", 72, 72, tile(kYellow, glyphClock, kInk)},
        {"goBack.png", 48, 75, [](cairo_t* cr, int w, int h) { chevron(cr, w, h, true, kYellow); }},
        {"FBIcon.png", 72, 72, tile(kFacebook, glyphLetterF, kWhite)},
        {"bindIcon.png", 72, 72, tile(kYellow, glyphChain, kInk)},
        {"timeBgImg.png", 352, 52,
         [](cairo_t* cr, int w, int h) {
             // A capsule at 85 percent ink (radius half the 52-pixel height), then a 46-pixel
             // yellow disc inset 3 at its left end, then the clock in a 34-pixel box inset 9,
             // centred on the disc at (26, 26).
             setColor(cr, kInk, 0.85);
             roundedRect(cr, 0, 0, w, h, h / 2.0);
             cairo_fill(cr);
             setColor(cr, kYellow);
             roundedRect(cr, 3, 3, h - 6, h - 6, (h - 6) / 2.0);
             cairo_fill(cr);
             inBox(cr, 9, 9, h - 18, [](cairo_t* c) { glyphClock(c, kInk); });
         }},
        {"closeImg.png", 66, 66, tile(rgb(232, 235, 241), glyphCross, kInk)},
        {"phoneIcon.png", 72, 72, tile(kYellow, glyphPhone, kInk)},
        {"commuIcon.png", 72, 72, tile(kYellow, glyphBubbles, kInk)},
        {"warnImg.png", 72, 72, tile(rgb(255, 238, 236), glyphWarning, kRed)},
        {"googleIcon.png", 72, 72, tile(kYellow, googleMono, kInk)},
        {"comsterIcon.png", 72, 72, tile(kYellow, glyphHeadset, kInk)},
        {"changeIcon.png", 72, 72, tile(kYellow, glyphSwap, kInk)},
    };
}

bool drawPicture(const Picture& picture, const std::string& folder) {
    // A new ARGB32 image surface starts fully transparent, so whatever draw leaves unpainted stays
    // transparent in the PNG. The context is destroyed before writing; the surface reference held
    // here keeps the pixels.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, picture.width, picture.height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_BEST);
    picture.draw(cr, picture.width, picture.height);
    cairo_destroy(cr);
    const std::string path = folder + "/" + picture.name;
    const bool ok = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    // A failed write is reported with its path, and false goes back to main, which carries on with
    // the remaining pictures.
    if (!ok) {
        std::fprintf(stderr, "corvane-draw-resources: cannot write %s\n", path.c_str());
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    // A wrong argument count exits with 2, kept apart from 1, which means at least one picture
    // failed to write.
    if (argc != 2) {
        std::fprintf(stderr, "usage: corvane-draw-resources <output folder>\n");
        return 2;
    }
    bool ok = true;
    for (const auto& picture : pictures()) {
        // The call comes before the && so one failure doesn't short-circuit the remaining
        // pictures; ok stays false once any write fails.
        ok = drawPicture(picture, argv[1]) && ok;
    }
    // Releases cairo's static internal data before the program exits.
    cairo_debug_reset_static_data();
    return ok ? 0 : 1;
}
