// The server against clients that misbehave: slow senders, requests it cannot read, methods it does not
// serve, oversized and hostile input, and many clients at once. Raw sockets where a real client library would
// hide the misbehaviour.
#include "envelope.h"
#include "sandbox_client.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <regex>

namespace sandbox::testing {
namespace {

std::string bodyOf(const std::string& answer) {
    auto at = answer.find("\r\n\r\n");
    return at == std::string::npos ? std::string() : answer.substr(at + 4);
}

int countOf(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

class HardeningTest : public ServerTest {};

TEST_F(HardeningTest, OtherMethodsGetTheJsonErrorShape) {
    const struct {
        const char* method;
        const char* path;
        int status;
    } cases[] = {
        {"PUT", "/users/login", 405},     {"DELETE", "/users/login", 405}, {"GET", "/orders/iosPay", 405},
        {"OPTIONS", "/users/login", 405}, {"PUT", "/nothing", 404},        {"TRACE", "/users/login", 400},
    };
    for (const auto& c : cases) {
        RawConnection connection(server->port());
        ASSERT_TRUE(
            connection.send(std::string(c.method) + " " + c.path +
                            " HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"));
        const std::string answer = connection.readUntilClosed();
        EXPECT_EQ(answer.rfind("HTTP/1.1 " + std::to_string(c.status), 0), 0u) << c.method << " " << answer;
        Json body = Json::parse(bodyOf(answer), nullptr, false);
        EXPECT_EQ(body.value("code", 0), c.status) << c.method << " " << c.path << ": " << answer;
        EXPECT_FALSE(body.value("msg", "").empty()) << answer;
    }
    RawConnection head(server->port());
    ASSERT_TRUE(head.send("HEAD /users/login HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
    EXPECT_EQ(head.readUntilClosed().rfind("HTTP/1.1 405", 0), 0u);
}

// After a request it could not read, the server answers 400 and closes: the bytes that follow are not trusted
// to start a request (here they would smuggle in a second one).
TEST_F(HardeningTest, AMalformedRequestEndsItsConnection) {
    const std::string smuggled = "GET /pages/x HTTP/1.1\r\nHost: x\r\n\r\n";
    const std::string malformed[] = {
        "THIS IS NOT HTTP\r\n\r\n",
        "POST /users/login HTTP/1.1\r\nBroken header line\r\n\r\n",
        "POST /users/login HTTP/1.1\r\nHost: x\r\nContent-Length: 9999999\r\n\r\n",
    };
    for (const std::string& request : malformed) {
        RawConnection connection(server->port());
        ASSERT_TRUE(connection.send(request + smuggled));
        const std::string answers = connection.readUntilClosed();
        EXPECT_EQ(countOf(answers, "HTTP/1.1 "), 1) << answers;
        EXPECT_NE(answers.find("Connection: close"), std::string::npos) << answers;
        EXPECT_TRUE(Json::parse(bodyOf(answers), nullptr, false).contains("code")) << answers;
        EXPECT_TRUE(connection.closedByServer());
    }
}

// What a keep-alive answer announces ("max" requests on the connection) is what the server keeps.
TEST_F(HardeningTest, TheAnnouncedKeepAliveIsTheOneKept) {
    RawConnection connection(server->port());
    const std::regex announced("Keep-Alive: timeout=(\\d+), max=(\\d+)");
    for (int i = 1; i <= 7; ++i) {
        ASSERT_TRUE(connection.send("GET /pages/x HTTP/1.1\r\nHost: x\r\n\r\n"));
        const std::string answer = connection.readAnswer();
        ASSERT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << "request " << i << ": " << answer;
        std::smatch match;
        ASSERT_TRUE(std::regex_search(answer, match, announced)) << answer;
        EXPECT_GE(std::stoul(match[2]), static_cast<unsigned long>(i))
            << "served more requests than announced";
    }
}

// Slow senders from several addresses: each sends the start of a request and nothing more.
std::vector<std::unique_ptr<RawConnection>> startSlowSenders(int port, int addresses, int perAddress) {
    std::vector<std::unique_ptr<RawConnection>> slow;
    for (int a = 0; a < addresses; ++a) {
        const std::string from = "127.0.0." + std::to_string(a + 2);
        for (int i = 0; i < perAddress; ++i) {
            slow.push_back(std::make_unique<RawConnection>(port, from.c_str()));
            EXPECT_TRUE(slow.back()->connected());
            EXPECT_TRUE(slow.back()->send("POST /users/login HTTP/1.1\r\nHost: x\r\nContent-Le"));
        }
    }
    return slow;
}

// Slow senders hold connections, not workers: a client that sends its request whole is answered while every
// one of them still hangs on (the default deadline is far longer than that answer takes). 256 slow senders
// are eight times the workers.
TEST_F(HardeningTest, SlowSendersCannotStarveOtherClients) {
    constexpr int kAddresses = 8;
    constexpr int kPerAddress = 32;
    auto slow = startSlowSenders(server->port(), kAddresses, kPerAddress);
    Client other(server->baseUrl());
    other.http().set_read_timeout(30, 0);
    Json answer = other.call("/packages/detail", {{"actived", "0"}});
    EXPECT_EQ(answer.value("code", 0), 200) << "another client is served while the slow ones hold on";
    int hangingOn = 0;
    for (auto& connection : slow) hangingOn += connection->heardFromServer() ? 0 : 1;
    EXPECT_EQ(hangingOn, kAddresses * kPerAddress)
        << "answered only once slow senders were refused or cut off";
}

// Each slow sender is ended with 408 once its request is past the deadline (a short one here, the setting's
// own).
TEST(RequestDeadlineTest, SlowSendersAreEndedWith408PastTheDeadline) {
    ServerOptions options;
    options.quiet = true;
    options.requestDeadline = std::chrono::milliseconds(300);
    Server server(options);
    ASSERT_TRUE(server.start());
    auto slow = startSlowSenders(server.port(), 4, 16);
    for (auto& connection : slow) {
        const std::string ended = connection->readUntilClosed();
        EXPECT_EQ(ended.rfind("HTTP/1.1 408", 0), 0u) << ended;
        EXPECT_TRUE(connection->closedByServer());
    }
}

// Connections are bounded per client address (429) and in all (503); a client within the bounds is served.
TEST(ConnectionLimitsTest, PerAddressAndInAll) {
    ServerOptions options;
    options.quiet = true;
    options.maxConnections = 8;
    options.maxConnectionsPerClient = 3;
    Server server(options);
    ASSERT_TRUE(server.start());
    std::vector<std::unique_ptr<RawConnection>> held;
    auto open = [&](const char* from) {
        held.push_back(std::make_unique<RawConnection>(server.port(), from));
        return held.back().get();
    };
    for (int i = 0; i < 3; ++i) open("127.0.0.2");
    RawConnection* refused = open("127.0.0.2");
    EXPECT_EQ(refused->readUntilClosed().rfind("HTTP/1.1 429", 0), 0u);
    for (int i = 0; i < 3; ++i) open("127.0.0.3");
    Client within(server.baseUrl());
    EXPECT_EQ(within.call("/packages/detail", {})["code"], 200) << "the 8th connection is within the total";
    RawConnection* overTotal = open("127.0.0.4");
    EXPECT_EQ(overTotal->readUntilClosed().rfind("HTTP/1.1 503", 0), 0u);
}

// Request bodies the server does not take are refused before any handler (or decompressor) sees them, with a
// clear status in the JSON shape and no internal text; the connection then ends.
TEST_F(HardeningTest, BodiesItDoesNotTakeGetAClearStatus) {
    const std::string login = "POST /users/login HTTP/1.1\r\nHost: x\r\n";
    const struct {
        const char* what;
        std::string request;
        int status;
    } cases[] = {
        {"a gzip body", login + "Content-Encoding: gzip\r\nContent-Length: 4\r\n\r\nabcd", 415},
        {"a brotli body", login + "Content-Encoding: br\r\nContent-Length: 4\r\n\r\nabcd", 415},
        {"lengths that disagree", login + "Content-Length: 4\r\nContent-Length: 40\r\n\r\nabcd", 400},
        {"a length and chunks", login + "Content-Length: 4\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
         400},
        {"a multipart body",
         login + "Content-Type: multipart/form-data; boundary=B\r\nContent-Length: 64\r\n\r\n" +
             "--B\r\nContent-Disposition: form-data; name=\"envkeydata\"\r\n\r\nx\r\n--B--\r\n",
         400},
    };
    for (const auto& c : cases) {
        RawConnection connection(server->port());
        ASSERT_TRUE(connection.send(c.request));
        const std::string answer = connection.readUntilClosed();
        EXPECT_EQ(answer.rfind("HTTP/1.1 " + std::to_string(c.status), 0), 0u) << c.what << ": " << answer;
        Json body = Json::parse(bodyOf(answer), nullptr, false);
        EXPECT_EQ(body.value("code", 0), c.status) << c.what << ": " << answer;
        EXPECT_FALSE(body.value("msg", "").empty()) << c.what;
        EXPECT_EQ(answer.find("EXCEPTION"), std::string::npos) << c.what << ": " << answer;
        EXPECT_TRUE(connection.closedByServer()) << c.what;
    }
    RawConnection identity(server->port());
    ASSERT_TRUE(
        identity.send("GET /pages/x HTTP/1.1\r\nHost: x\r\nContent-Encoding: identity\r\n"
                      "Connection: close\r\n\r\n"));
    EXPECT_EQ(identity.readUntilClosed().rfind("HTTP/1.1 200", 0), 0u);
}

// The ways a client may send a whole request: in chunks, after waiting for "100 Continue", two at once on one
// connection, or followed by the end of its sending side. Each is answered as a request sent plainly would
// be.
TEST_F(HardeningTest, RequestsArriveWholeHoweverTheyAreSent) {
    const std::string page = "GET /pages/x HTTP/1.1\r\nHost: x\r\n\r\n";
    {
        RawConnection chunked(server->port());
        ASSERT_TRUE(
            chunked.send("POST /users/login HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
                         "b\r\nenvkeydata=\r\n"));
        ASSERT_TRUE(chunked.send("4\r\nAAAA\r\n0\r\n\r\n"));
        const std::string answer = chunked.readAnswer();
        EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
        EXPECT_EQ(Json::parse(bodyOf(answer), nullptr, false).value("code", 0), 400)
            << "the envelope was read";
    }
    {
        RawConnection waiting(server->port());
        ASSERT_TRUE(waiting.send(
            "POST /users/login HTTP/1.1\r\nHost: x\r\nContent-Length: 15\r\nExpect: 100-continue\r\n\r\n"));
        EXPECT_EQ(waiting.readAnswer(), "HTTP/1.1 100 Continue\r\n\r\n");
        ASSERT_TRUE(waiting.send("envkeydata=AAAA"));
        const std::string answer = waiting.readAnswer();
        EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << "one interim answer only: " << answer;
    }
    {
        RawConnection twoAtOnce(server->port());
        ASSERT_TRUE(twoAtOnce.send(page + page));
        EXPECT_EQ(twoAtOnce.readAnswer().rfind("HTTP/1.1 200", 0), 0u);
        EXPECT_EQ(twoAtOnce.readAnswer().rfind("HTTP/1.1 200", 0), 0u);
    }
    {
        RawConnection thenDone(server->port());
        ASSERT_TRUE(thenDone.send(page));
        thenDone.finishSending();
        const std::string answers = thenDone.readUntilClosed();
        EXPECT_EQ(countOf(answers, "HTTP/1.1 200"), 1) << answers;
        EXPECT_TRUE(thenDone.closedByServer());
    }
}

TEST_F(HardeningTest, OversizedAndHostileInputGetsAClearCode) {
    // Bodies, lines and headers past the limits: the JSON error shape with the HTTP status of the limit.
    const struct {
        const char* what;
        std::string request;
        int status;
    } oversized[] = {
        {"2 MB body",
         "POST /users/login HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
         "Content-Length: 2097152\r\n\r\n" +
             std::string(2097152, 'a'),
         413},
        {"100 KB request line", "GET /" + std::string(100000, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n", 414},
        {"100 KB header",
         "GET /pages/x HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(100000, 'b') + "\r\n\r\n", 400},
    };
    for (const auto& c : oversized) {
        RawConnection connection(server->port());
        connection.send(c.request);
        const std::string answer = connection.readUntilClosed();
        EXPECT_EQ(answer.rfind("HTTP/1.1 " + std::to_string(c.status), 0), 0u)
            << c.what << ": " << answer.substr(0, 200);
        EXPECT_EQ(Json::parse(bodyOf(answer), nullptr, false).value("code", 0), c.status) << c.what;
    }

    // SQL metacharacters and invalid UTF-8 in every field are only data.
    const std::string hostileTexts[] = {"'; DROP TABLE accounts; --", "\" OR 1=1 --", "\xff\xfe\xc0\xaf",
                                        "%00\\'\\\""};
    for (const std::string& hostile : hostileTexts) {
        for (const char* type : {"apple", "google", "facebook"}) {
            Json answer = client->call("/users/login", {{"type", type},
                                                        {"username", hostile},
                                                        {"devid", hostile},
                                                        {"extension", signInExtension(type, hostile)}});
            EXPECT_EQ(answer.value("code", 0), 200) << type << ": " << answer.dump();
        }
        Json code = sendCode(hostile, "2");
        EXPECT_EQ(code.value("code", 0), 400);
        Json user = guest();
        Json order = client->call("/orders/create",
                                  {{"uid", text(user["uid"])},
                                   {"productid", kDemoProduct},
                                   {"money", "1"},
                                   {"rolename", hostile},
                                   {"attach", hostile}},
                                  text(user["token"]));
        EXPECT_EQ(order.value("code", 0), 200) << order.dump();
        Json unknown = client->call("/orders/create",
                                    {{"uid", text(user["uid"])}, {"productid", hostile}, {"money", "1"}},
                                    text(user["token"]));
        EXPECT_EQ(unknown.value("msg", ""), "Unknown product") << unknown.dump();
    }
    EXPECT_EQ(guest()["uid"].get<std::string>().empty(), false) << "the accounts table is still there";
}

// A million entries in a parameter text: read in bounded time by the parser; over HTTP the body limit refuses
// it before any decryption starts.
TEST(ParameterTextLimitsTest, AMillionEntriesAreHandled) {
    std::string entries;
    entries.reserve(4000000);
    for (int i = 0; i < 1000000; ++i) entries += "k" + std::to_string(i % 1000) + "=v&";
    EXPECT_EQ(parseParameterText(entries).size(), 1000u);
    EXPECT_EQ(parseParameterText(std::string(1000000, '&')).size(), 0u);

    ServerOptions options;
    options.quiet = true;
    Server server(options);
    ASSERT_TRUE(server.start());
    Client client(server.baseUrl());
    auto [result, answer] = client.raw("/users/login", "envkeydata=" + std::string(4000000, 'A'));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 413);
    EXPECT_EQ(client.call("/packages/detail", {})["code"], 200) << "still serving";
}

}  // namespace
}  // namespace sandbox::testing
