/*
 * Parses fault descriptions from JSON and keeps a queue of faults per endpoint. parseFault checks
 * the kind and its integers. FaultBook keeps one deque per endpoint under a single mutex: add and
 * load fill it, take counts the front fault off, and connectionFaultIsNext and pending only look.
 * A fault whose count is zero or less is never stored.
 */
#include "faults.h"

#include <climits>
#include <cstdint>

namespace sandbox {

std::optional<Fault> parseFault(const Json& description, std::string* error) {
    auto fail = [&](const std::string& why) -> std::optional<Fault> {
        if (error) *error = why;
        return std::nullopt;
    };
    if (!description.is_object()) return fail("a fault must be a JSON object");
    Fault fault;
    // If "kind" is present it must be text. When it is absent, the kind is "code".
    if (description.contains("kind") && !description["kind"].is_string())
        return fail("\"kind\" must be a text");
    const std::string kind = description.value("kind", std::string("code"));
    if (kind == "code") {
        fault.kind = Fault::Kind::Code;
    } else if (kind == "http") {
        fault.kind = Fault::Kind::HttpStatus;
    } else if (kind == "delay") {
        fault.kind = Fault::Kind::Delay;
    } else if (kind == "close") {
        fault.kind = Fault::Kind::Close;
    } else if (kind == "garbage") {
        fault.kind = Fault::Kind::Garbage;
    } else if (kind == "body") {
        fault.kind = Fault::Kind::Body;
    } else if (kind == "reset") {
        fault.kind = Fault::Kind::Reset;
    } else if (kind == "truncate") {
        fault.kind = Fault::Kind::Truncate;
    } else if (kind == "html") {
        fault.kind = Fault::Kind::HtmlError;
    } else if (kind == "close_after") {
        fault.kind = Fault::Kind::CloseAfter;
    } else {
        return fail("unknown fault kind \"" + kind + "\"");
    }
    // An absent key gives the fallback. A value that is present but not an integer, such as a
    // float, gives nothing, which becomes an error.
    auto integer = [&](const char* key, int fallback) -> std::optional<int> {
        if (!description.contains(key)) return fallback;
        if (!description[key].is_number_integer()) return std::nullopt;
        // Compared as a 64-bit number first, so a value past the range of an int is refused, not wrapped.
        const int64_t value =
            description[key].is_number_unsigned() && description[key].get<uint64_t>() > INT64_MAX
                ? INT64_MAX
                : description[key].get<int64_t>();
        // An unsigned value above INT64_MAX was clamped to INT64_MAX, so it also fails this test.
        if (value < INT_MIN || value > INT_MAX) return std::nullopt;
        return static_cast<int>(value);
    };
    auto count = integer("count", 1);
    const bool htmlError = fault.kind == Fault::Kind::HtmlError;
    const bool httpStatus = fault.kind == Fault::Kind::HttpStatus || htmlError;
    // The HTTP kinds read "status" and the others read "code". The default is 503 for an HTML page
    // and 500 otherwise.
    auto code = integer(httpStatus ? "status" : "code", htmlError ? 503 : 500);
    auto delay = integer("delay_ms", 0);
    if (!count || !code || !delay)
        return fail("\"count\", \"code\", \"status\" and \"delay_ms\" must be integers");
    if (*count < 0 || *delay < 0) return fail("\"count\" and \"delay_ms\" must not be negative");
    // Only HTTP statuses are checked for range. An answer code may be any int.
    if (httpStatus && (*code < 100 || *code > 599)) {
        return fail("\"status\" must be an HTTP status");
    }
    fault.count = *count;
    fault.code = *code;
    fault.delay = std::chrono::milliseconds(*delay);
    if (description.contains("msg") && description["msg"].is_string()) fault.msg = description["msg"];
    return fault;
}

void FaultBook::add(const std::string& endpoint, Fault fault) {
    // A fault with no requests left to apply to is not stored.
    if (fault.count <= 0) return;
    std::lock_guard lock(mutex_);
    faults_[endpoint].push_back(std::move(fault));
}

bool FaultBook::load(const Json& faults, std::string* error) {
    // Faults are parsed into a separate map. A bad entry returns false with the book unchanged;
    // only a set that parses completely replaces it.
    std::map<std::string, std::deque<Fault>> loaded;
    for (const auto& [endpoint, value] : faults.items()) {
        // A single fault object is treated as a list of one.
        const Json list = value.is_array() ? value : Json::array({value});
        for (const Json& item : list) {
            auto fault = parseFault(item, error);
            if (!fault) {
                if (error) *error = "faults of " + endpoint + ": " + *error;
                return false;
            }
            if (fault->count > 0) loaded[endpoint].push_back(*fault);
        }
    }
    std::lock_guard lock(mutex_);
    faults_ = std::move(loaded);
    return true;
}

void FaultBook::clear() {
    std::lock_guard lock(mutex_);
    faults_.clear();
}

std::optional<Fault> FaultBook::take(const std::string& endpoint) {
    std::lock_guard lock(mutex_);
    auto it = faults_.find(endpoint);
    if (it == faults_.end() || it->second.empty()) return std::nullopt;
    Fault& front = it->second.front();
    // The copy keeps the count from before this take. With a count of 2, the first take returns
    // count 2 and leaves 1, and the second take pops the fault.
    Fault taken = front;
    if (--front.count <= 0) it->second.pop_front();
    // Erasing the empty endpoint means pending() lists only endpoints that still have faults.
    if (it->second.empty()) faults_.erase(it);
    return taken;
}

bool FaultBook::connectionFaultIsNext(const std::string& endpoint) {
    std::lock_guard lock(mutex_);
    auto it = faults_.find(endpoint);
    if (it == faults_.end() || it->second.empty()) return false;
    const Fault::Kind kind = it->second.front().kind;
    return kind == Fault::Kind::Close || kind == Fault::Kind::Reset;
}

std::map<std::string, std::deque<Fault>> FaultBook::pending() const {
    std::lock_guard lock(mutex_);
    // Returns a copy made under the lock.
    return faults_;
}

}  // namespace sandbox
