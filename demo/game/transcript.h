// The demo's transcript: numbered lines on standard output, and the SDK's own log lines interleaved.
#pragma once

#include <string>

namespace demo {

void say(const std::string& who, const std::string& what);
// Routes the SDK's system-log lines into the transcript.
void captureSDKLog();

}  // namespace demo
