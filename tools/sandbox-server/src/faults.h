// Injected faults per endpoint: the next N requests of an endpoint fail with a code, wait, lose their
// connection, get a body that is not JSON, or get a body of the test's choosing (answers no real server should
// give). Set from the configuration's "faults", the development endpoint "/dev/faults" and the test helpers of
// sandbox::Server; consumed by the request router.
#pragma once

#include "config.h"

#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace sandbox {

struct Fault {
    enum class Kind { Code, HttpStatus, Delay, Close, Garbage, Body };
    Kind kind = Kind::Code;
    int count = 1;
    int code = 500;  // answer code (Code) or HTTP status (HttpStatus)
    std::string msg;  // the answer's message (Code), or its whole text (Body)
    std::chrono::milliseconds delay{0};
};

// Reads {"kind": "code"|"http"|"delay"|"close"|"garbage"|"body", "count", "code", "status", "msg", "delay_ms"};
// a body fault's text is its "msg".
std::optional<Fault> parseFault(const Json& description, std::string* error);

class FaultBook {
  public:
    void add(const std::string& endpoint, Fault fault);
    // Replaces every fault by those of a configuration's "faults" object (endpoint -> fault or list of
    // faults).
    bool load(const Json& faults, std::string* error);
    void clear();
    // The fault that applies to this request, if any; counts it off.
    std::optional<Fault> take(const std::string& endpoint);

  private:
    std::mutex mutex_;
    std::map<std::string, std::deque<Fault>> faults_;
};

}  // namespace sandbox
