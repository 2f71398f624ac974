// The system log: one logging call for the whole SDK. Lines go to syslog by default; tests install a
// capturing sink to read the fixed log lines back.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class LogSink {
  public:
    virtual ~LogSink() = default;
    virtual void write(std::string_view line) = 0;
};

// Writes one plain line (no level, no prefix) to the current sink. Safe from any thread.
void systemLog(std::string_view line);

// Replaces the sink; null restores syslog. Returns the previous sink.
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
