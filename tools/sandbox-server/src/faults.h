// Injected faults per endpoint: the next N requests of an endpoint fail with a code, wait, lose their
// connection (closed or reset), get a body that is not JSON, an HTML error page, an answer cut short, or a
// body of the test's choosing (answers no real server should give). Set from the configuration's "faults",
// the development endpoint "/dev/faults" and the test helpers of sandbox::Server; consumed by the request
// router.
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
    // HtmlError: an HTML error page with the status; CloseAfter: the request is handled (an order credited),
    // then the connection drops before the answer, as when a proxy dies after the server did its work.
    enum class Kind { Code, HttpStatus, Delay, Close, Garbage, Body, Reset, Truncate, HtmlError, CloseAfter };
    Kind kind = Kind::Code;
    int count = 1;
    int code = 500;   // answer code (Code) or HTTP status (HttpStatus, HtmlError)
    std::string msg;  // the answer's message (Code), or its whole text (Body)
    std::chrono::milliseconds delay{0};
};

// Reads {"kind": "code"|"http"|"delay"|"close"|"garbage"|"body"|"reset"|"truncate"|"html"|"close_after",
// "count", "code", "status", "msg", "delay_ms"}; a body fault's text is its "msg".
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
    // True when the fault next in line for this endpoint ends the connection without an answer (close or
    // reset); nothing is counted off.
    bool connectionFaultIsNext(const std::string& endpoint);
    // The faults still to come, per endpoint, in the order they apply.
    std::map<std::string, std::deque<Fault>> pending() const;

  private:
    mutable std::mutex mutex_;
    std::map<std::string, std::deque<Fault>> faults_;
};

}  // namespace sandbox
