/*
 * Decides from the bytes gathered so far whether they hold one whole HTTP request, need more
 * bytes, must be handed over unframed, or must be refused. frameRequest walks the request line and
 * the header lines, each within maxHead. readHeader folds Content-Length, Transfer-Encoding,
 * Content-Encoding and Expect into a BodyFraming. frameRequest then refuses a length and chunking
 * together, and measures the body by its length or through frameChunked. Nothing is kept between
 * calls, so every call on the growing buffer reads the head again from its start.
 */
#include "request_framing.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>

namespace sandbox {

namespace {

using Kind = RequestFrame::Kind;

constexpr std::size_t kNoPos = std::string_view::npos;
// A body length of more digits than this is past any limit (and would overflow).
constexpr std::size_t kMaxLengthDigits = 15;
// Chunk-size lines, extensions and trailers cost bytes beyond the body; this much is allowed on top of it.
constexpr std::size_t kChunkedOverhead = 64 << 10;

// The frame keeps only the pointer to reason, so every caller passes a string literal.
RequestFrame refusedFrame(int status, const char* reason) {
    RequestFrame frame;
    frame.kind = Kind::Refused;
    frame.status = status;
    frame.reason = reason;
    return frame;
}

RequestFrame wholeRequest(std::size_t length) {
    RequestFrame frame;
    frame.kind = Kind::Complete;
    frame.length = length;
    return frame;
}

// Trims spaces and tabs at both ends and a carriage return at the end, so a line's CR never
// becomes part of a value.
std::string_view withoutBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// Names and values compare without regard to case, so "content-length" matches "Content-Length";
// the sizes must be equal first.
bool sameWord(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Digits only, with no sign or blanks; "007" reads as 7. The largest value allowed,
// 999999999999999, fits a 64-bit size_t with room to spare.
std::optional<std::size_t> decimalLength(std::string_view text) {
    if (text.empty() || text.size() > kMaxLengthDigits) return std::nullopt;
    std::size_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::size_t>(c - '0');
    }
    return value;
}

// The same bounds as decimalLength, in base 16: "1A" reads as 1*16+10 = 26. Any other character,
// including a sign or "0x", gives nothing.
std::optional<std::size_t> hexadecimal(std::string_view text) {
    if (text.empty() || text.size() > kMaxLengthDigits) return std::nullopt;
    std::size_t value = 0;
    for (char c : text) {
        const int digit = std::isxdigit(static_cast<unsigned char>(c))
                              ? (std::isdigit(static_cast<unsigned char>(c))
                                     ? c - '0'
                                     : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10)
                              : -1;
        if (digit < 0) return std::nullopt;
        value = value * 16 + static_cast<std::size_t>(digit);
    }
    return value;
}

// What the headers say about the body.
struct BodyFraming {
    // Set by the first Content-Length header; any later one must carry the same number.
    std::optional<std::size_t> contentLength;
    bool chunked = false;
    bool expectsContinue = false;
    // [expectBegin, expectEnd) runs to the start of the next line, so it includes the Expect
    // line's own line end.
    std::size_t expectBegin = 0;
    std::size_t expectEnd = 0;
};

// Reads one header line [begin, end) (`next` is where the following line starts) into `framing`; a refusal
// when the line makes the body's end ambiguous or asks for what the server does not take.
std::optional<RequestFrame> readHeader(std::string_view bytes, std::size_t begin, std::size_t end,
                                       std::size_t next, BodyFraming& framing, bool& sawTransferEncoding) {
    // `end` already excludes a trailing carriage return.
    const std::string_view line = bytes.substr(begin, end - begin);
    const std::size_t colon = line.find(':');
    if (colon == kNoPos) return refusedFrame(400, "A header line has no colon.");
    const std::string_view name = line.substr(0, colon);
    // A blank before the colon is refused rather than trimmed, so "Content-Length :" is never read
    // as a length.
    if (name.empty() || name.find_first_of(" \t") != kNoPos)
        return refusedFrame(400, "A header name is empty or contains white space.");
    const std::string_view value = withoutBlanks(line.substr(colon + 1));
    if (sameWord(name, "Content-Length")) {
        const auto length = decimalLength(value);
        if (!length) return refusedFrame(400, "The Content-Length header is not a number.");
        // Repeating the same length is allowed; two different lengths would leave the body's end
        // ambiguous.
        if (framing.contentLength && *framing.contentLength != *length)
            return refusedFrame(400, "The request has Content-Length headers that disagree.");
        framing.contentLength = length;
    } else if (sameWord(name, "Transfer-Encoding")) {
        // A second Transfer-Encoding header, or a list such as "gzip, chunked", is refused even
        // though it ends in chunked.
        if (sawTransferEncoding || !sameWord(value, "chunked"))
            return refusedFrame(400, "The only transfer encoding taken is a single \"chunked\".");
        sawTransferEncoding = true;
        framing.chunked = true;
    } else if (sameWord(name, "Content-Encoding")) {
        // Nothing that talks to this server compresses its requests, and a compressed body could inflate far
        // past the body limit.
        if (!value.empty() && !sameWord(value, "identity"))
            return refusedFrame(415, "Compressed request bodies are not accepted.");
    } else if (sameWord(name, "Expect") && sameWord(value, "100-continue")) {
        // Only the exact value 100-continue is remembered; any other Expect value passes through
        // untouched.
        framing.expectsContinue = true;
        framing.expectBegin = begin;
        framing.expectEnd = next;
    }
    return std::nullopt;
}

// The end of a chunked body that starts at `at`.
RequestFrame frameChunked(std::string_view bytes, std::size_t at, const FramingLimits& limits) {
    // start is where the body begins; tooLarge measures wire bytes from there, while data counts
    // only chunk payload.
    const std::size_t start = at;
    std::size_t data = 0;
    // Wire bytes may pass maxBody by kChunkedOverhead; with maxBody at 1 MiB, the cut comes
    // 1,114,112 bytes past the head.
    auto tooLarge = [&](std::size_t upTo) { return upTo - start > limits.maxBody + kChunkedOverhead; };
    for (;;) {
        const std::size_t lineEnd = bytes.find('\n', at);
        // No whole size line yet means Incomplete, unless the partial bytes already pass the wire
        // limit; that way a line that never ends cannot grow the buffer without bound.
        if (lineEnd == kNoPos) {
            if (tooLarge(bytes.size())) return refusedFrame(413, "The request body is too large.");
            return {};
        }
        std::string_view sizeText = withoutBlanks(bytes.substr(at, lineEnd - at));
        sizeText = withoutBlanks(sizeText.substr(0, sizeText.find(';')));  // chunk extensions are ignored
        const auto size = hexadecimal(sizeText);
        if (!size) return refusedFrame(400, "A chunk size is not a hexadecimal number.");
        // Written as size > maxBody - data, so no sum can overflow; data never exceeds maxBody, so
        // the subtraction cannot wrap.
        if (*size > limits.maxBody - data) return refusedFrame(413, "The request body is too large.");
        data += *size;
        at = lineEnd + 1;
        // A zero-size chunk ends the data; the line after it is read as the first trailer line,
        // usually the empty one.
        if (*size == 0) break;
        // Needs the chunk plus its CRLF: a size of 5 at offset 100 needs 107 bytes.
        if (bytes.size() < at + *size + 2) {
            if (tooLarge(bytes.size())) return refusedFrame(413, "The request body is too large.");
            return {};
        }
        // The data must end in exactly CRLF; here a bare line feed is refused, although size lines
        // accept one.
        if (bytes.substr(at + *size, 2) != "\r\n")
            return refusedFrame(400, "A chunk does not end where its size says.");
        at += *size + 2;
        if (tooLarge(at)) return refusedFrame(413, "The request body is too large.");
    }
    // Trailer lines up to an empty one.
    for (;;) {
        const std::size_t lineEnd = bytes.find('\n', at);
        if (lineEnd == kNoPos) {
            if (tooLarge(bytes.size())) return refusedFrame(413, "The request body is too large.");
            return {};
        }
        // A line holding nothing, or only CR, ends the trailers; the frame then covers everything
        // through that line end.
        const bool empty = lineEnd == at || (lineEnd == at + 1 && bytes[at] == '\r');
        at = lineEnd + 1;
        if (empty) return wholeRequest(at);
        if (tooLarge(at)) return refusedFrame(413, "The request body is too large.");
    }
}

}  // namespace

RequestFrame frameRequest(std::string_view bytes, const FramingLimits& limits) {
    // The head: the request line, then header lines up to an empty one (a line feed alone ends a line too, as
    // httplib reads it).
    const std::size_t requestLineEnd = bytes.find('\n');
    // Unframed when a line feed lies at or past maxHead, or when more than maxHead bytes came with
    // none; otherwise still Incomplete. With maxHead 65536, 70000 bytes without a line feed are
    // Unframed, while 100 bytes are Incomplete.
    if (requestLineEnd == kNoPos || requestLineEnd >= limits.maxHead) {
        RequestFrame frame;
        if (bytes.size() > limits.maxHead || requestLineEnd != kNoPos) frame.kind = Kind::Unframed;
        return frame;
    }
    BodyFraming framing;
    bool sawTransferEncoding = false;
    std::size_t at = requestLineEnd + 1;
    std::size_t headEnd = 0;
    for (;;) {
        const std::size_t lineEnd = bytes.find('\n', at);
        if (lineEnd == kNoPos || lineEnd >= limits.maxHead) {
            RequestFrame frame;
            if (bytes.size() > limits.maxHead || lineEnd != kNoPos) frame.kind = Kind::Unframed;
            return frame;
        }
        // A line feed alone and CR LF both end a line; contentEnd drops the CR, so an empty line
        // of either kind ends the head.
        const std::size_t contentEnd = lineEnd > at && bytes[lineEnd - 1] == '\r' ? lineEnd - 1 : lineEnd;
        if (contentEnd == at) {
            headEnd = lineEnd + 1;
            break;
        }
        if (auto refusal = readHeader(bytes, at, contentEnd, lineEnd + 1, framing, sawTransferEncoding))
            return *refusal;
        at = lineEnd + 1;
    }
    // Both at once would let two readers disagree on where the body ends, so the request is
    // refused instead of letting one header win.
    if (framing.chunked && framing.contentLength)
        return refusedFrame(400, "The request has both a Content-Length and a transfer encoding.");

    RequestFrame frame;
    if (framing.chunked) {
        frame = frameChunked(bytes, headEnd, limits);
    } else {
        // No Content-Length and no chunking means no body, so the request ends at the head.
        const std::size_t length = framing.contentLength.value_or(0);
        if (length > limits.maxBody) return refusedFrame(413, "The request body is too large.");
        // Bytes past this length are not part of this frame.
        if (bytes.size() >= headEnd + length) return wholeRequest(headEnd + length);
    }
    // Only while not one body byte has arrived. On the length path, frame is still the default
    // Incomplete here, because a whole request has already returned above.
    if (frame.kind == Kind::Incomplete && framing.expectsContinue && bytes.size() == headEnd) {
        frame.awaitsContinue = true;
        frame.expectBegin = framing.expectBegin;
        frame.expectEnd = framing.expectEnd;
    }
    return frame;
}

}  // namespace sandbox
