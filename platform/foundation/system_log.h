// The system log: one logging call for the whole SDK. Lines go to syslog by default, or to standard error
// when the machine has no system log to take them; the game may install its own sink (through the SDK's log
// handler), tests a capturing one to read the fixed log lines back.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class LogLevel { Debug, Info, Warning, Error };

// The category of the plain lines written through systemLog(line).
inline constexpr std::string_view kDefaultLogCategory = "sdk";

class LogSink {
  public:
    virtual ~LogSink() = default;
    virtual void write(std::string_view line) = 0;
    // A line with its level and category; sinks that keep plain lines take the line alone.
    virtual void writeEntry(LogLevel /*level*/, std::string_view /*category*/, std::string_view line) {
        write(line);
    }
};

// Writes one plain line (no level, no prefix) to the current sink, at level Info. Safe from any thread.
void systemLog(std::string_view line);
// Writes one line with its level and category. Safe from any thread.
void systemLog(LogLevel level, std::string_view category, std::string_view line);

// "Debug", "Info", "Warning", "Error".
const char* logLevelName(LogLevel level);

// Replaces the sink; null restores the default (syslog, or standard error without one). Returns the previous
// sink.
std::shared_ptr<LogSink> setLogSink(std::shared_ptr<LogSink> sink);

// A sink that keeps every line, for tests (and the demo's transcript).
class CapturingLogSink : public LogSink {
  public:
    void write(std::string_view line) override;
    std::vector<std::string> lines() const;
    bool contains(std::string_view text) const;  // any line containing the text
    void clear();

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

}  // namespace platform
