// The test peer: a real HTTP server on a loopback port of the system's choosing that speaks the request
// envelope from the server's side, for the SDK's network tests.
//
// It decrypts "envkeydata" with the development private key (its own OpenSSL code, not the SDK's, so that one
// bug cannot hide in both), splits the "key=value&" text into fields, records every request, and answers as
// the test's handler decides: a JSON body, garbage, an HTTP error status with or without a body, a delay, or
// a connection closed without an answer.
//
//   TestPeer peer;
//   peer.setHandler([](const TestPeer::Request& r) { return TestPeer::Answer::json({{"code", 200}}); });
//   SDKContext::shared().loginUrl = peer.baseUrl();
#pragma once

#include "platform/foundation/values.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvane::testing {

class TestPeer {
  public:
    struct Request {
        std::string method;
        std::string path;
        std::vector<std::pair<std::string, std::string>> headers;  // names as sent
        std::string body;
        bool decrypted = false;
        std::string parameterText;                  // the decrypted text
        std::map<std::string, std::string> fields;  // its key=value pairs

        // A header by name, ignoring case.
        std::optional<std::string> header(const std::string& name) const;
        // True when a header was sent with exactly this spelling.
        bool hasHeaderSpelled(const std::string& name) const;
        bool hasField(const std::string& name) const { return fields.count(name) > 0; }
        std::string field(const std::string& name) const;
    };

    struct Answer {
        int status = 200;
        std::string body;
        std::string contentType = "application/json";
        std::chrono::milliseconds delay{0};
        bool closeConnection = false;

        static Answer json(const platform::Value& object, int status = 200);
        // {"code": code, "msg": msg} plus "result" when one is given.
        static Answer code(int code, const std::string& msg = "ok",
                           const std::optional<platform::Value>& result = std::nullopt);
        static Answer garbage();
        static Answer httpStatus(int status, std::string body = "");
        static Answer closedConnection();
        Answer after(std::chrono::milliseconds wait) const;
    };

    using Handler = std::function<Answer(const Request&)>;

    // With keepAlive, connections stay open between requests (as a production server keeps them); stopping
    // the peer then waits for idle connections to time out.
    explicit TestPeer(bool keepAlive = false);
    ~TestPeer();
    TestPeer(const TestPeer&) = delete;
    TestPeer& operator=(const TestPeer&) = delete;

    // "http://127.0.0.1:<port>"
    std::string baseUrl() const;
    int port() const;

    // Decides every answer; by default {"code": 200, "msg": "ok", "result": {}}.
    void setHandler(Handler handler);

    std::vector<Request> requests() const;
    std::size_t requestCount() const;
    Request lastRequest() const;

    // Decrypts an "envkeydata" value with the development private key; nothing when it does not decrypt.
    static std::optional<std::string> decryptEnvelope(const std::string& base64);
    // Splits "key=value&..." at the first "=" of each piece and percent-decodes each value.
    static std::map<std::string, std::string> splitFields(const std::string& text);

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace corvane::testing
