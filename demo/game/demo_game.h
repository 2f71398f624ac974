// The demo game: what a real game's native glue does with Corvane, as one scripted tour that needs no display.
// It prints a transcript of every call it makes and everything the SDK tells it, and exits when the tour ends.
#pragma once

#include <string>
#include <vector>

namespace demo {

struct Options {
    std::string server;  // the login address given to initSDK
    std::string home;    // the app sandbox; empty: the per-user default, kept between runs
    bool reset = false;  // start with an empty sandbox
    std::string lang;    // first preferred language
    double stepTimeout = 20;  // seconds to wait for each answer
    bool window = false;      // --window: play in a desktop window (demo/window) instead of the tour
    bool autoplay = false;    // --autoplay: in the window, a scripted player logs in
    std::string screenshot;   // --screenshot PATH: with --autoplay, what the window shows once logged in
};

// Parses the command line; answers false (with a message in `error`) for an unknown or incomplete flag.
bool parseOptions(int argc, char** argv, Options& options, std::string& error);

// The application main loop of the demo: the app delegate's launch, then the tour. Returns the exit status.
int runApplication(const Options& options);

}  // namespace demo
