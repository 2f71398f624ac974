/*
 * Routes every log line through one replaceable process-wide sink. The default is chosen by
 * probing for a writable /dev/log: syslog when it is there, standard error otherwise. systemLog
 * copies the shared_ptr to the sink under the mutex and writes outside it, so a sink replaced by
 * setLogSink during a write stays alive until that write returns.
 */
#include "platform/foundation/system_log.h"

#include <syslog.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace platform {

namespace {

class SyslogSink : public LogSink {
  public:
    void write(std::string_view line) override {
        // The %.*s format bounds the output by the view's size, since a string_view need not end
        // in a null byte.
        syslog(LOG_NOTICE, "%.*s", static_cast<int>(line.size()), line.data());
    }
    void writeEntry(LogLevel level, std::string_view, std::string_view line) override {
        // Debug and Info both go out as LOG_NOTICE; only Warning and Error get their own
        // priorities.
        syslog(level == LogLevel::Error     ? LOG_ERR
               : level == LogLevel::Warning ? LOG_WARNING
                                            : LOG_NOTICE,
               "%.*s", static_cast<int>(line.size()), line.data());
    }
};

// Where no system log listens (a container, a bare test machine), syslog would drop every line unseen.
class StandardErrorSink : public LogSink {
  public:
    void write(std::string_view line) override { writeEntry(LogLevel::Info, kDefaultLogCategory, line); }
    void writeEntry(LogLevel level, std::string_view category, std::string_view line) override {
        // One write per line, so lines of two threads never interleave.
        std::string text = "Corvane [";
        // For example level Warning, category sdk and line x give "Corvane [Warning] sdk: x".
        text.append(logLevelName(level)).append("] ").append(category).append(": ").append(line).append("\n");
        std::fwrite(text.data(), 1, text.size(), stderr);
    }
};

bool systemLogListens() {
    // Write access to the syslog socket path stands for a listening system log.
    return access("/dev/log", W_OK) == 0;
}

std::shared_ptr<LogSink> defaultSink() {
    if (systemLogListens()) return std::make_shared<SyslogSink>();
    return std::make_shared<StandardErrorSink>();
}

std::mutex& sinkMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<LogSink>& currentSink() {
    // The first call picks the default sink; setLogSink(null) probes again later.
    static std::shared_ptr<LogSink> sink = defaultSink();
    return sink;
}

std::shared_ptr<LogSink> sinkNow() {
    std::lock_guard lock(sinkMutex());
    return currentSink();
}

}  // namespace

void systemLog(std::string_view line) {
    sinkNow()->write(line);
}

void systemLog(LogLevel level, std::string_view category, std::string_view line) {
    sinkNow()->writeEntry(level, category, line);
}

const char* logLevelName(LogLevel level) {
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
    // Reached only for a value outside the four enumerators, such as one cast from an integer.
    return "Info";
}

std::shared_ptr<LogSink> setLogSink(std::shared_ptr<LogSink> sink) {
    std::lock_guard lock(sinkMutex());
    auto previous = currentSink();
    // A null argument probes for the default again, so the sink is never left null for sinkNow's
    // callers to dereference.
    currentSink() = sink ? std::move(sink) : defaultSink();
    return previous;
}

// Only write is overridden, so leveled entries arrive through the base writeEntry as bare lines
// without level or category.
void CapturingLogSink::write(std::string_view line) {
    std::lock_guard lock(mutex_);
    lines_.emplace_back(line);
}

// Returns a copy, so callers can read it while other threads keep logging.
std::vector<std::string> CapturingLogSink::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

bool CapturingLogSink::contains(std::string_view text) const {
    std::lock_guard lock(mutex_);
    for (const auto& line : lines_) {
        if (line.find(text) != std::string::npos) return true;
    }
    return false;
}

void CapturingLogSink::clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
}

}  // namespace platform
