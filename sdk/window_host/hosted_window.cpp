/*
 * Gives GameView its defaults and runs a hosted game's main loop in a window. The loop uses the
 * game's own GameView, or a plain one, to open the WindowHost with its options. It routes the
 * game's update and the view's drawing and input through the host's callbacks, and runs until an
 * exit is requested or the window closes.
 */
#include "CorvaneWindow/HostedWindow.h"

#include <Corvane/Corvane.h>

#include <SDL.h>

#include <cerrno>
#include <cstdio>

namespace corvane::window {

GameView::~GameView() = default;

WindowOptions GameView::windowOptions() const {
    WindowOptions options;
    // program_invocation_short_name is the glibc variable, declared by <cerrno>, that holds the
    // program's name without its directory.
    options.title = program_invocation_short_name;
    return options;
}

void GameView::windowOpened(WindowHost&) {}

void GameView::draw(SDL_Renderer* renderer, int width, int height) {
    SDL_SetRenderDrawColor(renderer, 38, 50, 72, 255);
    const SDL_Rect all{0, 0, width, height};
    SDL_RenderFillRect(renderer, &all);
}

void GameView::tap(double, double) {}
void GameView::text(const std::string&) {}
void GameView::event(const SDL_Event&) {}

int runHostedGame(HostedGame& game) {
    // A game that says nothing of its window still gets one, with the plain frame.
    GameView plain;
    // The cast finds GameView when it is a second base of the game; it is null otherwise, and then
    // the local plain view serves.
    auto* declared = dynamic_cast<GameView*>(&game);
    GameView& view = declared ? *declared : plain;

    std::string error;
    auto host = WindowHost::open(view.windowOptions(), error);
    if (!host) {
        std::fprintf(stderr, "%s --window: no window could be opened: %s\n", program_invocation_short_name,
                     error.c_str());
        return 3;
    }
    view.windowOpened(*host);

    int status = 0;
    GameCallbacks callbacks;
    // Exit is checked after every update; when it is requested, status is filled and stop makes
    // run return before this frame is drawn.
    callbacks.frame = [&] {
        game.update();
        if (exitRequested(&status)) host->stop();
    };
    callbacks.draw = [&view](SDL_Renderer* renderer, int width, int height) {
        view.draw(renderer, width, height);
    };
    callbacks.tap = [&view](double x, double y) { view.tap(x, y); };
    callbacks.text = [&view](const std::string& utf8) { view.text(utf8); };
    callbacks.event = [&view](const SDL_Event& event) { view.event(event); };
    host->run(callbacks);
    // The player closed the window: the app ends as a player's quit ends it, with success.
    return exitRequested(&status) ? status : 0;
}

}  // namespace corvane::window
