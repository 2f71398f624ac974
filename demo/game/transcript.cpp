#include "demo/game/transcript.h"

#include "platform/foundation/system_log.h"

#include <cstdio>
#include <memory>

namespace demo {

namespace {

class TranscriptSink : public platform::LogSink {
public:
    void write(std::string_view line) override { say("sdk log", std::string(line)); }
};

}  // namespace

void say(const std::string& who, const std::string& what) {
    std::printf("%-9s| %s\n", who.c_str(), what.c_str());
    std::fflush(stdout);
}

void captureSDKLog() { platform::setLogSink(std::make_shared<TranscriptSink>()); }

}  // namespace demo
