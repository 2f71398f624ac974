// Where the engine finds the end of a request, before any worker or httplib sees it: whole requests, requests
// still arriving, and what it refuses because the end would be ambiguous or the body is not taken.
#include "request_framing.h"

#include <gtest/gtest.h>

#include <string>

namespace sandbox::testing {
namespace {

using Kind = RequestFrame::Kind;

// The bodiless request is 34 bytes (23 for the request line, 9 for Host, 2 for the blank line), so
// a case made of two of them still frames only the first 34.
const std::string kGet = "GET /pages/x HTTP/1.1\r\nHost: x\r\n\r\n";

// The headers argument must end each of its lines in CRLF. The empty header section adds 37 bytes
// before the blank line, so "Content-Length: 5\r\n" with body "abcde" comes to 37 + 19 + 2 + 5 =
// 63.
std::string post(const std::string& headers, const std::string& body) {
    return "POST /users/login HTTP/1.1\r\nHost: x\r\n" + headers + "\r\n" + body;
}

TEST(RequestFramingTest, FindsTheEndOfWholeRequestsAndRefusesAmbiguousOnes) {
    FramingLimits limits;
    // maxHead 256 sits below the 300-byte runs in the last two cases, so those come back as
    // Unframed rather than Incomplete.
    limits.maxHead = 256;
    // maxBody 64 is the edge for 413: a Content-Length of 65, or a first chunk size of hex 41
    // (65), is refused before any body byte arrives.
    limits.maxBody = 64;
    const std::string chunked = "Transfer-Encoding: chunked\r\n";
    // Each case table row runs through one frameRequest call. Cases with the same name length can
    // differ: "the same length twice" is 82 bytes because a second, lower-case Content-Length line
    // of 19 bytes is still accepted.
    const struct {
        const char* what;
        std::string bytes;
        Kind kind;
        size_t length;  // Complete: the request's own bytes; Refused: the status
    } cases[] = {
        {"a bodiless request", kGet, Kind::Complete, kGet.size()},
        {"a second request right behind", kGet + kGet, Kind::Complete, kGet.size()},
        {"line feeds alone", "GET / HTTP/1.1\nHost: x\n\n", Kind::Complete, 24},
        {"half a head", "GET /pages/x HTTP/1.1\r\nHo", Kind::Incomplete, 0},
        {"half a request line", "GET /pag", Kind::Incomplete, 0},
        {"a body still arriving", post("Content-Length: 5\r\n", "ab"), Kind::Incomplete, 0},
        {"a whole body", post("Content-Length: 5\r\n", "abcde"), Kind::Complete, 63},
        {"a whole body and more", post("Content-Length: 5\r\n", "abcdeGET"), Kind::Complete, 63},
        {"the same length twice", post("Content-Length: 5\r\ncontent-length: 5\r\n", "abcde"), Kind::Complete,
         82},
        {"two different lengths", post("Content-Length: 5\r\nContent-Length: 6\r\n", "abcdef"), Kind::Refused,
         400},
        {"a length that is no number", post("Content-Length: 5x\r\n", "abcde"), Kind::Refused, 400},
        {"a negative length", post("Content-Length: -1\r\n", ""), Kind::Refused, 400},
        {"a length list", post("Content-Length: 5, 5\r\n", "abcde"), Kind::Refused, 400},
        {"a body over the limit", post("Content-Length: 65\r\n", ""), Kind::Refused, 413},
        {"a length past any number", post("Content-Length: 99999999999999999999999\r\n", ""), Kind::Refused,
         400},
        {"a length and chunks", post("Content-Length: 5\r\n" + chunked, "0\r\n\r\n"), Kind::Refused, 400},
        {"another transfer coding", post("Transfer-Encoding: gzip, chunked\r\n", ""), Kind::Refused, 400},
        {"chunked twice", post(chunked + chunked, "0\r\n\r\n"), Kind::Refused, 400},
        {"whole chunks", post(chunked, "5\r\nhello\r\n0\r\n\r\n"), Kind::Complete, 82},
        {"chunks with an extension and a trailer", post(chunked, "5;x=1\r\nhello\r\n0\r\nT: 1\r\n\r\n"),
         Kind::Complete, 92},
        {"chunks still arriving", post(chunked, "5\r\nhel"), Kind::Incomplete, 0},
        {"the last chunk's line still arriving", post(chunked, "5\r\nhello\r\n0\r\n"), Kind::Incomplete, 0},
        {"a chunk size that is no number", post(chunked, "5g\r\nhello\r\n0\r\n\r\n"), Kind::Refused, 400},
        {"a chunk longer than its size", post(chunked, "3\r\nhello\r\n0\r\n\r\n"), Kind::Refused, 400},
        {"chunks over the limit", post(chunked, "41\r\n"), Kind::Refused, 413},
        {"a gzip body", post("Content-Encoding: gzip\r\nContent-Length: 3\r\n", "abc"), Kind::Refused, 415},
        {"a deflate body", post("Content-Encoding: deflate\r\n", ""), Kind::Refused, 415},
        {"an identity body", post("Content-Encoding: identity\r\nContent-Length: 3\r\n", "abc"),
         Kind::Complete, 89},
        {"white space before a colon", post("Content-Length : 3\r\n", "abc"), Kind::Refused, 400},
        {"a folded header line", post("X-A: 1\r\n  folded\r\n", ""), Kind::Refused, 400},
        {"a header line without a colon", post("Broken header line\r\n", ""), Kind::Refused, 400},
        {"a head past the limit", "GET /" + std::string(300, 'a'), Kind::Unframed, 0},
        {"a header line past the limit", "GET / HTTP/1.1\r\nX: " + std::string(300, 'b') + "\r\n\r\n",
         Kind::Unframed, 0},
    };
    // Kind is checked for every case. Length is checked only for Complete, and status only for
    // Refused, so Incomplete and Unframed rows leave their 0 unread.
    for (const auto& c : cases) {
        const RequestFrame frame = frameRequest(c.bytes, limits);
        EXPECT_EQ(frame.kind, c.kind) << c.what;
        if (c.kind == Kind::Complete) EXPECT_EQ(frame.length, c.length) << c.what;
        if (c.kind == Kind::Refused) {
            // Refused rows keep the expected HTTP status in the length field, which is why it is
            // cast to int here.
            EXPECT_EQ(frame.status, static_cast<int>(c.length)) << c.what;
            // A refusal must also carry a reason, not just a status.
            EXPECT_STRNE(frame.reason, "") << c.what;
        }
    }
}

// A client that sends "Expect: 100-continue" waits for the interim answer before its body; the frame says so
// once the head is whole and names the header's line, so the engine can answer it and drop it.
TEST(RequestFramingTest, SaysWhenTheClientWaitsToSendItsBody) {
    const std::string expect = "Expect: 100-continue\r\n";
    const std::string head = post("Content-Length: 5\r\n" + expect, "");
    // Default limits are used here, and the 5 announced bytes have not arrived, so the frame is
    // still Incomplete yet already reports the wait.
    RequestFrame frame = frameRequest(head, {});
    EXPECT_EQ(frame.kind, Kind::Incomplete);
    EXPECT_TRUE(frame.awaitsContinue);
    // expectBegin and expectEnd are offsets into the given bytes that span the whole Expect line,
    // CRLF included, so removing that range leaves a valid head.
    EXPECT_EQ(head.substr(frame.expectBegin, frame.expectEnd - frame.expectBegin), expect);

    // Once any body byte is present (2 of 5 here), the client is no longer waiting, and
    // awaitsContinue drops even though the frame is still Incomplete.
    EXPECT_FALSE(frameRequest(head + "ab", {}).awaitsContinue) << "the body has begun: nobody waits";
    EXPECT_EQ(frameRequest(head + "abcde", {}).kind, Kind::Complete);
}

}  // namespace
}  // namespace sandbox::testing
