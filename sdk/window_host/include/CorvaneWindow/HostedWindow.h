// The window of a game that Corvane hosts: started as Game.app/Game --window, the app's main loop opens a
// desktop window (WindowHost) instead of running headless. Each frame it forwards the window's input to the
// SDK first and what the SDK did not take to the game, runs the SDK's work, calls the game's update(), draws
// the game's frame and the SDK's panels over it.
//
// corvane_add_app(<Name> ... WINDOW) links the window host into the game's framework and registers this main
// loop; the game only says what it shows, by deriving from GameView as well as from corvane::HostedGame:
//
//   class MyGame : public corvane::HostedGame, public corvane::window::GameView {
//       void draw(SDL_Renderer* renderer, int width, int height) override { ... }
//       void tap(double x, double y) override { ... }   // in points
//   };
//
// A hosted game that is no GameView gets a plain frame. Without --window the app runs headless as before.
#pragma once

#include "CorvaneWindow/WindowHost.h"

#include <Corvane/GameFramework.h>

#include <string>

union SDL_Event;

namespace corvane::window {

// What a hosted game shows in its window and does with the input the SDK did not take. Every member has a
// default; all run on the main thread, from the window's loop.
class CORVANE_WINDOW_API GameView {
  public:
    virtual ~GameView();

    // The window's size in points and its title, asked once before the window opens. The default: a 414 x 896
    // portrait phone, titled with the program's name.
    virtual WindowOptions windowOptions() const;
    // The window is open and the SDK's overlay has its size; the app has not finished launching yet. The host
    // lives until the main loop ends: keep it to post input (a scripted player) or save screenshots.
    virtual void windowOpened(WindowHost& host);
    // Draws the game's frame, `width` x `height` pixels; the SDK's panels are drawn over it. The default
    // fills the window with one plain colour.
    virtual void draw(SDL_Renderer* renderer, int width, int height);
    // A tap the SDK did not take, in points.
    virtual void tap(double x, double y);
    // Typed text the SDK did not take.
    virtual void text(const std::string& utf8);
    // Any other event of the window the SDK did not take (keys, the touches of further fingers, the wheel).
    virtual void event(const SDL_Event& event);
};

// The main loop of a hosted game in a window: opens the window (the game's GameView::windowOptions), runs the
// game's frames until corvane::exitApplication(...) or the window is closed, and answers the exit status (0
// when the player closed the window; 3, with a line on standard error, when no window can be opened, such
// as without a display). corvane_add_app(... WINDOW) registers it with corvane::registerWindowMainLoop.
CORVANE_WINDOW_API int runHostedGame(HostedGame& game);

}  // namespace corvane::window
