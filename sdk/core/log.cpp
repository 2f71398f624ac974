/*
 * Forwards the platform log to a handler the game supplies. setLogHandler installs a sink that
 * converts each entry's level to the public LogLevel and passes level, category and line to the
 * handler as strings; passing an empty handler clears the sink, so later lines no longer reach the
 * game.
 */
#include "Corvane/Log.h"

#include "platform/foundation/system_log.h"

#include <memory>
#include <utility>

namespace corvane {

namespace {

LogLevel publicLevel(platform::LogLevel level) {
    switch (level) {
        case platform::LogLevel::Debug:
            return LogLevel::Debug;
        case platform::LogLevel::Info:
            return LogLevel::Info;
        case platform::LogLevel::Warning:
            return LogLevel::Warning;
        case platform::LogLevel::Error:
            return LogLevel::Error;
    }
    // Reached only by a level outside the four enumerators, which is then reported as Info.
    return LogLevel::Info;
}

// Every line of the SDK, handed to the game's handler.
class HandlerSink : public platform::LogSink {
  public:
    explicit HandlerSink(LogHandler handler) : handler_(std::move(handler)) {}
    void write(std::string_view line) override {
        // A line written without level or category reaches the handler as Info in the platform's
        // default category.
        writeEntry(platform::LogLevel::Info, platform::kDefaultLogCategory, line);
    }
    void writeEntry(platform::LogLevel level, std::string_view category, std::string_view line) override {
        handler_(publicLevel(level), std::string(category), std::string(line));
    }

  private:
    LogHandler handler_;
};

}  // namespace

void setLogHandler(LogHandler handler) {
    platform::setLogSink(handler ? std::make_shared<HandlerSink>(std::move(handler)) : nullptr);
}

const char* toString(LogLevel level) {
    switch (level) {
        case LogLevel::Debug:
            return "Debug";
        case LogLevel::Info:
            return "Info";
        case LogLevel::Warning:
            return "Warning";
        case LogLevel::Error:
            return "Error";
    }
    return "Info";
}

}  // namespace corvane
