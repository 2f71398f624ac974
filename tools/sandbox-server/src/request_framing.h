// Where one request ends in the bytes a connection has sent. The engine reads requests without a worker: it
// gathers a request's bytes as they arrive and hands a worker only a whole one, so a client that sends slowly
// (or not at all) holds a connection and a buffer, never a thread. The rules here decide when a request is
// whole and refuse, before any worker sees it, what would make its end ambiguous (the way one request is
// smuggled inside another) or what the server does not take.
#pragma once

#include <cstddef>
#include <string_view>

namespace sandbox {

struct FramingLimits {
    std::size_t maxHead = 64 << 10;  // request line and headers; httplib itself refuses lines over 8 KB
    std::size_t maxBody = 1 << 20;   // the body as sent
};

struct RequestFrame {
    enum class Kind {
        Incomplete,  // more bytes are needed
        Complete,    // the first `length` bytes are one whole request
        // No end of the head within the limit: handed over as it is, so httplib answers the line that is too
        // long with its own status; the connection then ends.
        Unframed,
        Refused,  // answered at once with `status` and `reason`; the connection then ends
    };
    Kind kind = Kind::Incomplete;
    std::size_t length = 0;
    int status = 0;
    const char* reason = "";
    // The head is whole and no body byte has come yet, and the client waits for "100 Continue" before it
    // sends the body. [expectBegin, expectEnd) is that header's line, dropped once the interim answer went
    // out so that httplib does not send a second one.
    bool awaitsContinue = false;
    std::size_t expectBegin = 0;
    std::size_t expectEnd = 0;
};

RequestFrame frameRequest(std::string_view bytes, const FramingLimits& limits);

}  // namespace sandbox
