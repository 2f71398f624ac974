/*
 * Draws the window mode's game frame with cairo into an offscreen ARGB image the size of the
 * window in pixels, while the scene itself is laid out in points and scaled on each draw. The
 * finished image is uploaded to a streaming SDL texture and copied over the whole render target.
 * The canvas is rebuilt only when the pixel size changes. Both draw and hitsLogin take the login
 * button's position from loginCentreX and loginCentreY, so what is drawn and what is tapped stay
 * aligned.
 */
#include "window/game_scene.h"

#include <SDL.h>
#include <cairo.h>

#include <cmath>

namespace demo {
namespace {

constexpr double kButtonWidth = 200;
constexpr double kButtonHeight = 44;

// Takes 0–255 channels as the scene's colours are written and converts them to cairo's 0–1 range.
void setColor(cairo_t* cr, int r, int g, int b, double a = 1) {
    cairo_set_source_rgba(cr, r / 255.0, g / 255.0, b / 255.0, a);
}

// Traces four quarter arcs clockwise, starting at the top-right corner; a radius of half the
// height gives round ends, as the 44-point button with radius 22 has.
void roundedRect(cairo_t* cr, double x, double y, double w, double h, double radius) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - radius, y + radius, radius, -M_PI / 2, 0);
    cairo_arc(cr, x + w - radius, y + h - radius, radius, 0, M_PI / 2);
    cairo_arc(cr, x + radius, y + h - radius, radius, M_PI / 2, M_PI);
    cairo_arc(cr, x + radius, y + radius, radius, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

void centredText(cairo_t* cr, const std::string& text, double centreX, double baseline, double size,
                 bool bold) {
    cairo_select_font_face(cr, "Liberation Sans", CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
    cairo_text_extents_t extents;
    cairo_text_extents(cr, text.c_str(), &extents);
    // Subtracting x_bearing centres the glyphs' ink rather than the pen origin.
    cairo_move_to(cr, centreX - extents.width / 2 - extents.x_bearing, baseline);
    cairo_show_text(cr, text.c_str());
}

}  // namespace

// The game's drawing surface and the window texture it is copied into.
struct GameScene::Canvas {
    cairo_surface_t* surface = nullptr;
    SDL_Texture* texture = nullptr;
    int width = 0;
    int height = 0;
    ~Canvas() {
        if (texture) SDL_DestroyTexture(texture);
        if (surface) cairo_surface_destroy(surface);
    }
};

GameScene::GameScene(double widthPoints, double heightPoints) : width_(widthPoints), height_(heightPoints) {}
GameScene::~GameScene() = default;

double GameScene::loginCentreX() const {
    return width_ / 2;
}
double GameScene::loginCentreY() const {
    // The button's top sits 40 points below the ground line; on an 896-point screen that gives
    // 627.2 + 40 + 22 = 689.2.
    return height_ * 0.7 + 40 + kButtonHeight / 2;
}
// An inclusive box test in points, so a tap exactly on an edge counts.
bool GameScene::hitsLogin(double x, double y) const {
    return std::fabs(x - loginCentreX()) <= kButtonWidth / 2 &&
           std::fabs(y - loginCentreY()) <= kButtonHeight / 2;
}

void GameScene::draw(SDL_Renderer* renderer, int widthPixels, int heightPixels, double seconds) {
    // Replacing canvas_ runs the old Canvas destructor, which frees its texture and surface.
    if (!canvas_ || canvas_->width != widthPixels || canvas_->height != heightPixels) {
        canvas_ = std::make_unique<Canvas>();
        canvas_->width = widthPixels;
        canvas_->height = heightPixels;
        canvas_->surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, widthPixels, heightPixels);
        // Cairo's 32-bit ARGB rows are SDL's ARGB8888 on every byte order.
        canvas_->texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                             widthPixels, heightPixels);
    }
    cairo_t* cr = cairo_create(canvas_->surface);
    // Maps points to pixels, for example 828 / 414 = 2 on a double-density window.
    cairo_scale(cr, widthPixels / width_, heightPixels / height_);
    const double groundTop = height_ * 0.7;

    cairo_pattern_t* sky = cairo_pattern_create_linear(0, 0, 0, groundTop);
    cairo_pattern_add_color_stop_rgb(sky, 0, 64 / 255.0, 132 / 255.0, 214 / 255.0);
    cairo_pattern_add_color_stop_rgb(sky, 1, 184 / 255.0, 222 / 255.0, 250 / 255.0);
    cairo_set_source(cr, sky);
    cairo_paint(cr);
    cairo_pattern_destroy(sky);

    setColor(cr, 255, 210, 80);
    cairo_arc(cr, width_ - 75, 105, 35, 0, 2 * M_PI);
    cairo_fill(cr);
    setColor(cr, 86, 168, 78);
    cairo_rectangle(cr, 0, groundTop, width_, height_ - groundTop);
    cairo_fill(cr);

    // The hero runs across the screen and hops twice a second.
    const double x = std::fmod(seconds * 60, width_ + 40) - 40;
    // |sin(2πt)| peaks twice each second, at 36 points.
    const double hop = std::fabs(std::sin(seconds * M_PI * 2)) * 36;
    roundedRect(cr, x, groundTop - 32 - hop, 32, 32, 10);
    setColor(cr, 232, 86, 64);
    cairo_fill_preserve(cr);
    setColor(cr, 120, 30, 20);
    cairo_set_line_width(cr, 3);
    cairo_stroke(cr);

    setColor(cr, 255, 255, 255);
    centredText(cr, "Corvane Demo", width_ / 2, height_ * 0.16 + 30, 30, true);
    setColor(cr, 26, 26, 26);
    centredText(cr, status_, width_ / 2, height_ * 0.16 + 70, 16, false);

    roundedRect(cr, loginCentreX() - kButtonWidth / 2, loginCentreY() - kButtonHeight / 2, kButtonWidth,
                kButtonHeight, 22);
    setColor(cr, 252, 205, 38);
    cairo_fill(cr);
    // Only the label turns grey while login is disabled; the button keeps its yellow fill.
    loginEnabled_ ? setColor(cr, 0, 0, 0) : setColor(cr, 128, 128, 128);
    centredText(cr, kLoginTitle, loginCentreX(), loginCentreY() + 6, 18, true);
    cairo_destroy(cr);

    // Flushing before reading the image data makes cairo's drawing visible to the texture upload,
    // which uses cairo's row stride.
    cairo_surface_flush(canvas_->surface);
    SDL_UpdateTexture(canvas_->texture, nullptr, cairo_image_surface_get_data(canvas_->surface),
                      cairo_image_surface_get_stride(canvas_->surface));
    SDL_RenderCopy(renderer, canvas_->texture, nullptr, nullptr);
}

}  // namespace demo
