// A loopback HTTP peer that answers every request with a body of a chosen size: announced with Content-Length
// and sent, announced and never sent, or streamed in chunks with no length announced. It counts the body
// bytes its socket accepted before the client hung up, which shows whether a client stopped reading at its
// limit or took the whole body.
//
//   FloodPeer peer(FloodPeer::Send::Chunked, 96 << 20);
//   ... a download from peer.url("/share.png") fails ...
//   EXPECT_LT(peer.bodyBytesSent(), 32 << 20);
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <thread>

namespace corvane::testing {

class FloodPeer {
  public:
    enum class Send {
        Announced,      // Content-Length, then the body
        AnnouncedOnly,  // Content-Length, then nothing until the client goes
        Chunked,        // chunks, no length announced
    };

    // The body starts with `prefix`, ends with `suffix` and is filled with 'x' in between (so an answer of
    // an exact size can be valid JSON); a body shorter than both is cut.
    FloodPeer(Send send, std::size_t bodyBytes, std::string contentType = "application/json",
              std::string prefix = "", std::string suffix = "");
    ~FloodPeer();
    FloodPeer(const FloodPeer&) = delete;
    FloodPeer& operator=(const FloodPeer&) = delete;

    std::string url(const std::string& path) const;
    // Body bytes the peer's sockets accepted, over every connection so far.
    std::size_t bodyBytesSent() const { return sent_.load(); }
    int requestCount() const { return requests_.load(); }

  private:
    void serve();
    void answer(int connection);
    bool sendAll(int connection, const char* data, std::size_t length, bool body);
    bool waitFor(int fd, short events);

    Send send_;
    std::size_t bodyBytes_;
    std::string contentType_;
    std::string prefix_;
    std::string suffix_;
    int listener_ = -1;
    int port_ = 0;
    int stopPipe_[2] = {-1, -1};
    std::atomic<std::size_t> sent_{0};
    std::atomic<int> requests_{0};
    std::thread thread_;
};

}  // namespace corvane::testing
