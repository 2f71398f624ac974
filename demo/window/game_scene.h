// The demo game's own screen for the window mode, drawn by the game itself as an engine draws its frame: a
// small scene of our own (sky, sun, ground, a hopping hero), the game's title and status line and its "Log
// in" button. The SDK's panels, toasts and alerts are the overlay the window host draws over it. Main thread
// only.
#pragma once

#include <memory>
#include <string>

struct SDL_Renderer;

namespace demo {

class GameScene {
  public:
    static constexpr const char* kLoginTitle = "Log in";

    // A scene for a screen of this size in points.
    GameScene(double widthPoints, double heightPoints);
    ~GameScene();
    GameScene(const GameScene&) = delete;
    GameScene& operator=(const GameScene&) = delete;

    void setStatus(const std::string& text) { status_ = text; }
    void setLoginEnabled(bool enabled) { loginEnabled_ = enabled; }
    bool loginEnabled() const { return loginEnabled_; }

    // The centre of the "Log in" button, and whether a tap at a point (in points) lands on it.
    double loginCentreX() const;
    double loginCentreY() const;
    bool hitsLogin(double x, double y) const;

    // Draws the scene at `seconds` on the game's clock into the window's renderer.
    void draw(SDL_Renderer* renderer, int widthPixels, int heightPixels, double seconds);

  private:
    struct Canvas;
    double width_;
    double height_;
    std::string status_;
    bool loginEnabled_ = false;
    std::unique_ptr<Canvas> canvas_;
};

}  // namespace demo
