/*
 * Keeps the started configuration in one mutex-guarded process-wide state and appends each tracked
 * event as a JSON line to a journal file under the sandbox's Library folder. Calling start again
 * replaces the configuration. trackEvent and journal take the same mutex, so within this process a
 * read never sees a line half appended.
 */
#include "platform/services/attribution_kit.h"

#include "platform/foundation/app_sandbox.h"
#include "platform/foundation/system_log.h"

#include <mutex>

namespace platform {

namespace {

struct KitState {
    std::mutex mutex;
    std::optional<AttributionConfig> config;
};

KitState& state() {
    static KitState s;
    return s;
}

}  // namespace

void AttributionKit::start(const AttributionConfig& config) {
    std::lock_guard lock(state().mutex);
    state().config = config;
}

bool AttributionKit::isStarted() {
    std::lock_guard lock(state().mutex);
    return state().config.has_value();
}

std::optional<AttributionConfig> AttributionKit::config() {
    std::lock_guard lock(state().mutex);
    return state().config;
}

std::string AttributionKit::journalPath() {
    return AppSandbox::libraryPath() + "/AttributionKit/journal.jsonl";
}

void AttributionKit::trackEvent(const AttributionEvent& event) {
    std::lock_guard lock(state().mutex);
    // Events before start are dropped, not queued, so starting later does not send them.
    if (!state().config) {
        systemLog("AttributionKit: not started, event dropped");
        return;
    }
    Value line = Value::object();
    line["event"] = event.eventToken();
    line["appToken"] = state().config->appToken;
    line["environment"] = state().config->environment;
    // Revenue and currency are written together only when setRevenue was called; the currency may
    // then be empty text.
    if (auto revenue = event.revenue()) {
        line["revenue"] = *revenue;
        line["currency"] = event.currency();
    }
    // The folder is ensured before every append, so no append depends on an earlier event having
    // created it.
    AppSandbox::createDirectory(AppSandbox::libraryPath() + "/AttributionKit");
    // One write of one whole line in append mode, so a crash leaves at most a missing last line.
    AppSandbox::appendToOwnFile(journalPath(), line.dump() + "\n");
}

std::vector<Value> AttributionKit::journal() {
    std::lock_guard lock(state().mutex);
    std::vector<Value> lines;
    // Splits the text on newlines. A last line without a newline is still read, and lines
    // parseJSON rejects are skipped.
    const std::string text = AppSandbox::readOwnFile(journalPath()).content;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (auto v = parseJSON(std::string_view(text).substr(start, end - start)))
            lines.push_back(std::move(*v));
        // Stepping past the final newline makes start equal text.size(), which ends the loop. For
        // example, "a\nb\n" yields two pieces.
        start = end + 1;
    }
    return lines;
}

}  // namespace platform
