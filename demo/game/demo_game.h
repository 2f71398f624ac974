// The demo game: what a real game's native glue does with Corvane, played through as one tour by a scripted
// player who taps the SDK's panels. The game reaches the SDK only through its public headers (Corvane/); the
// player and the screen are the platform's. The tour prints a transcript of every call the game makes and
// every answer, toast, panel, page and attribution event, and exits with status 0 when every step passed, or
// 1 naming the step that failed and why.
#pragma once

#include <string>

namespace demo {

struct Options {
    std::string server;       // the login address given to initSDK
    std::string home;         // the app sandbox; empty: the per-user default, kept between runs
    bool reset = false;       // start with an empty sandbox (only a home the demo made is deleted)
    std::string lang;         // first preferred language
    bool json = false;        // the transcript as JSON lines
    double stepTimeout = 20;  // seconds to wait for each answer
    bool window = false;      // --window: play in a desktop window (demo/window) instead of the tour
    bool autoplay = false;    // --autoplay: in the window, a scripted player logs in
    std::string screenshot;   // --screenshot PATH: with --autoplay, what the window shows once logged in
};

// Parses the command line; answers false (with a message in `error`) for an unknown or incomplete flag.
bool parseOptions(int argc, char** argv, Options& options, std::string& error);

// Makes the app sandbox's home ready: `options.home`, else the per-user default. A home the demo makes (one
// missing, or holding nothing but the app's empty standard folders) gets the marker file
// ".corvane-demo-home"; with `options.reset` only a home with that marker is deleted and started afresh, and
// any other folder that holds something is refused (false, with the reason in `error`) and left as it is.
bool prepareHome(const Options& options, std::string& error);

// The application main loop of the demo: the app delegate's launch, then the tour. Returns the exit status.
int runApplication(const Options& options);

}  // namespace demo
