/*
 * Writes each transcript entry to standard output, either as one JSON object per line or as a
 * fixed-width text line, stamped with the seconds since the program's start time. record is the
 * single output path: say and the SDK log sink installed by captureSDKLog both go through it.
 * setJsonTranscript chooses the form for every later line.
 */
#include "game/transcript.h"

#include "platform/foundation/system_log.h"

#include <chrono>
#include <cstdio>
#include <memory>

namespace demo {

namespace {

bool jsonOutput = false;
// Taken at static initialisation, so times count from program start.
const auto startTime = std::chrono::steady_clock::now();

double secondsSinceStart() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - startTime).count();
}

// The text form for a person: the entry's own text when it has one, else its fields.
std::string readable(const Fields& fields) {
    // An entry with a string "text" prints just that, e.g. {"text": "taps Done"} prints "taps
    // Done".
    if (fields.contains("text") && fields["text"].is_string()) return fields["text"].get<std::string>();
    std::string text;
    for (const auto& [key, value] : fields.items()) {
        text += (text.empty() ? "" : ", ") + key + " " +
                (value.is_string() ? value.get<std::string>() : value.dump());
    }
    return text;
}

class TranscriptSink : public platform::LogSink {
  public:
    void write(std::string_view line) override { record("log", {{"text", std::string(line)}}); }
};

}  // namespace

void setJsonTranscript(bool json) {
    jsonOutput = json;
}

void record(const std::string& kind, Fields fields) {
    if (jsonOutput) {
        Fields line = {
            {"time", static_cast<double>(static_cast<long long>(secondsSinceStart() * 1000)) / 1000},
            {"kind", kind}};
        // Fields follow time and kind. A field named "time" or "kind" overwrites those.
        for (auto& [key, value] : fields.items()) line[key] = std::move(value);
        // With the replace handler, invalid UTF-8 becomes the replacement character instead of
        // throwing.
        std::printf("%s\n", line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
    } else {
        // E.g. "  1.234 toast   | style success, message Saved", with the kind padded to eight
        // characters.
        std::printf("%7.3f %-8s| %s\n", secondsSinceStart(), kind.c_str(), readable(fields).c_str());
    }
    // Flushed per line so that output appears immediately even when stdout is piped.
    std::fflush(stdout);
}

void say(const std::string& who, const std::string& what) {
    record(who, {{"text", what}});
}

void captureSDKLog() {
    platform::setLogSink(std::make_shared<TranscriptSink>());
}

}  // namespace demo
