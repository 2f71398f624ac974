// The SDK's log lines, for the game to take. Every line the SDK writes goes to one handler: by default the
// system log, or standard error when the device has no system log. A game routes the lines into its own log
// with setLogHandler.
//
// Lines whose text the SDK has always written (many in Chinese) keep it exactly; refusals of a game's call
// are written at level Error with the category "api".
#pragma once

#include "Corvane/Export.h"

#include <functional>
#include <string>

namespace corvane {

enum class LogLevel : int { Debug = 0, Info = 1, Warning = 2, Error = 3 };

// Called for each line, on the thread that writes it (most often the main thread, sometimes the network's):
// keep it short and thread safe. The SDK never calls it for one line twice.
using LogHandler = std::function<void(LogLevel level, const std::string& category, const std::string& line)>;

// Installs the game's handler; an empty handler restores the default. Safe from any thread.
CORVANE_API void setLogHandler(LogHandler handler);

// "Debug", "Info", "Warning", "Error".
CORVANE_API const char* toString(LogLevel level);

}  // namespace corvane
