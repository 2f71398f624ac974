// The demo's window mode (Demo --window): the game scene in a desktop window with the SDK over it, played
// with the mouse and keyboard. With --autoplay a scripted player logs in through the window's own input queue
// and, with
// --screenshot PATH, saves what the window shows once logged in; the exit status says whether it got there.
#pragma once

#include "game/demo_game.h"

namespace demo {

// Returns the exit status; 3 when there is no display to open a window on.
int runWindow(const Options& options);

}  // namespace demo
