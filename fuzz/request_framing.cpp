// Where the sandbox server finds the end of a request in the bytes a client sent: whatever arrives, the frame
// stays within those bytes, a refusal carries one of the statuses the engine answers, and the "100 Continue"
// header it would drop is a whole line of the head.
#include "request_framing.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    sandbox::FramingLimits limits;
    // Small limits, so that the limit paths are reached by inputs of a fuzzer's size.
    limits.maxHead = 512;
    limits.maxBody = 256;
    const sandbox::RequestFrame frame = sandbox::frameRequest(bytes, limits);
    using Kind = sandbox::RequestFrame::Kind;
    switch (frame.kind) {
        case Kind::Complete:
            if (frame.length == 0 || frame.length > size) std::abort();
            break;
        case Kind::Refused:
            if (frame.status != 400 && frame.status != 413 && frame.status != 415) std::abort();
            break;
        case Kind::Incomplete:
        case Kind::Unframed:
            break;
    }
    if (frame.awaitsContinue) {
        if (frame.kind != Kind::Incomplete || frame.expectBegin >= frame.expectEnd ||
            frame.expectEnd > size || bytes[frame.expectEnd - 1] != '\n')
            std::abort();
    }
    return 0;
}
