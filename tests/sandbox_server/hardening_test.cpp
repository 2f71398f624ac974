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

// A TCP connection to the server from a chosen loopback address (127.0.0.2 plays another client).
class RawConnection {
  public:
    RawConnection(int port, const char* from = "127.0.0.1") {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, from, &local.sin_addr);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof(local));
        sockaddr_in peer{};
        peer.sin_family = AF_INET;
        peer.sin_port = htons(static_cast<uint16_t>(port));
        ::inet_pton(AF_INET, "127.0.0.1", &peer.sin_addr);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&peer), sizeof(peer)) == 0;
    }
    ~RawConnection() { ::close(fd_); }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool connected() const { return connected_; }
    bool send(const std::string& bytes) {
        return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    // Everything that arrives until the server closes, or until nothing came for `quiet` (bounded either
    // way).
    std::string readUntilClosed(std::chrono::seconds quiet = std::chrono::seconds(30)) {
        std::string out;
        char buffer[4096];
        pollfd fd{fd_, POLLIN, 0};
        while (::poll(&fd, 1, static_cast<int>(quiet.count() * 1000)) > 0) {
            ssize_t n = ::recv(fd_, buffer, sizeof(buffer), 0);
            if (n <= 0) {
                closedByServer_ = true;
                break;
            }
            out.append(buffer, static_cast<size_t>(n));
        }
        return out;
    }
    // Reads one answer whose body is `Content-Length` long.
    std::string readAnswer() {
        std::string out;
        char c = 0;
        while (out.find("\r\n\r\n") == std::string::npos && ::recv(fd_, &c, 1, 0) == 1) out.push_back(c);
        std::smatch length;
        std::regex_search(out, length, std::regex("Content-Length: (\\d+)", std::regex::icase));
        size_t left = length.empty() ? 0 : std::stoul(length[1]);
        while (left > 0 && ::recv(fd_, &c, 1, 0) == 1) {
            out.push_back(c);
            --left;
        }
        return out;
    }
    bool closedByServer() const { return closedByServer_; }

  private:
    int fd_ = -1;
    bool connected_ = false;
    bool closedByServer_ = false;
};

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

// Slow senders from one address hold a few workers at most (the rest are refused at once), and each is cut
// off when its request has not arrived whole in time; other clients are served meanwhile.
TEST_F(HardeningTest, SlowSendersCannotStarveOtherClients) {
    std::vector<std::unique_ptr<RawConnection>> slow;
    for (int i = 0; i < 64; ++i) {
        slow.push_back(std::make_unique<RawConnection>(server->port(), "127.0.0.2"));
        ASSERT_TRUE(slow.back()->connected());
        slow.back()->send("P");
    }
    std::atomic<bool> served{false};
    std::thread trickle([&] {
        // One header byte per second from every slow client, for as long as the test waits (bounded).
        for (int second = 0; second < 40 && !served; ++second) {
            for (auto& connection : slow) connection->send("O");
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
    });
    Client other(server->baseUrl());
    other.http().set_read_timeout(25, 0);
    Json answer = other.call("/packages/detail", {{"actived", "0"}});
    served = true;
    trickle.join();
    EXPECT_EQ(answer.value("code", 0), 200) << "another client is served while the slow ones hold on";

    int refused = 0;
    int cutOff = 0;
    for (auto& connection : slow) {
        const std::string answer = connection->readUntilClosed();
        if (answer.rfind("HTTP/1.1 429", 0) == 0) ++refused;
        if (connection->closedByServer()) ++cutOff;
    }
    EXPECT_GT(refused, 0) << "past half of the 32 workers, one address is refused";
    EXPECT_EQ(cutOff, 64) << "every slow sender is closed in the end, the admitted ones at their deadline";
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
