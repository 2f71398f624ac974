// The server over HTTPS: with its development authority (made once in the data folder, kept after, private
// keys owner-only) or a certificate it is given; handshakes that never finish hold no worker and end at the
// request deadline; and the client address stays the real peer's, for the development endpoints and the
// limits per address.
#include "sandbox_client.h"
#include "support/test_certificates.h"

#include <gtest/gtest.h>

#include <ifaddrs.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>

namespace sandbox::testing {
namespace {

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

ServerOptions tlsOptions(const std::string& dataDir) {
    ServerOptions options;
    options.tls = true;
    options.dataDir = dataDir;
    options.quiet = true;
    return options;
}

bool certificateNames(const std::string& path, const std::string& host) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    X509* certificate = PEM_read_X509(file, nullptr, nullptr, nullptr);
    std::fclose(file);
    const bool names =
        certificate && X509_check_host(certificate, host.c_str(), host.size(), 0, nullptr) == 1;
    X509_free(certificate);
    return names;
}

// The answer's code; 0 when no answer came (a certificate the client refused).
int answerCode(Client& client) {
    const Json answer = client.call("/packages/detail", {{"actived", "0"}});
    return answer.is_object() ? answer.value("code", 0) : 0;
}

// An IPv4 address of this machine that is not loopback, if it has one.
std::string otherAddressOfThisMachine() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return {};
    std::string found;
    for (ifaddrs* it = list; it && found.empty(); it = it->ifa_next) {
        if (!it->ifa_addr || it->ifa_addr->sa_family != AF_INET) continue;
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(it->ifa_addr)->sin_addr, text, sizeof(text));
        if (std::string(text).rfind("127.", 0) != 0) found = text;
    }
    ::freeifaddrs(list);
    return found;
}

TEST(TlsTest, TheDevelopmentAuthorityIsMadeOnceAndKept) {
    ScratchDir dir;
    const std::string folder = dir.path() + "/tls";
    std::string authority;
    std::string certificate;
    {
        Server server(tlsOptions(dir.path()));
        ASSERT_TRUE(server.start());
        EXPECT_EQ(server.baseUrl().rfind("https://127.0.0.1:", 0), 0u) << server.baseUrl();
        EXPECT_EQ(server.tlsAuthorityPath(), folder + "/authority.pem");
        Client trusting(server.baseUrl());
        trusting.trust(server.tlsAuthorityPath());
        EXPECT_EQ(answerCode(trusting), 200);

        test_certificates::Authority stranger;
        stranger.writeCertificate(dir.path() + "/stranger.pem");
        Client other(server.baseUrl());
        other.trust(dir.path() + "/stranger.pem");
        EXPECT_EQ(answerCode(other), 0) << "served to a client that trusts another authority";
        authority = slurp(folder + "/authority.pem");
        certificate = slurp(folder + "/server.pem");
    }
    for (const char* key : {"/authority-key.pem", "/server-key.pem"}) {
        struct stat info {};
        ASSERT_EQ(::stat((folder + key).c_str(), &info), 0) << key;
        EXPECT_EQ(info.st_mode & 0777, 0600u) << key;
    }

    // A second start keeps both; a new name keeps the authority and reissues the server's certificate.
    {
        Server again(tlsOptions(dir.path()));
        ASSERT_TRUE(again.start());
        EXPECT_EQ(slurp(folder + "/authority.pem"), authority);
        EXPECT_EQ(slurp(folder + "/server.pem"), certificate);
    }
    ServerOptions renamed = tlsOptions(dir.path());
    renamed.tlsNames = {"qa.studio.test"};
    Server server(renamed);
    ASSERT_TRUE(server.start());
    EXPECT_EQ(slurp(folder + "/authority.pem"), authority);
    EXPECT_NE(slurp(folder + "/server.pem"), certificate);
    EXPECT_TRUE(certificateNames(folder + "/server.pem", "qa.studio.test"));
    EXPECT_TRUE(certificateNames(folder + "/server.pem", "localhost"));
    Client trusting(server.baseUrl());
    trusting.trust(server.tlsAuthorityPath());
    EXPECT_EQ(answerCode(trusting), 200) << "devices that trusted the authority still trust the server";
}

// Devices trust the authority that is there: one that cannot be read stops the start and is left as it is.
TEST(TlsTest, ADamagedAuthorityStopsTheStartAndStays) {
    ScratchDir dir;
    std::filesystem::create_directories(dir.path() + "/tls");
    std::ofstream(dir.path() + "/tls/authority.pem") << "not a certificate";
    std::vector<std::string> lines;
    ServerOptions options = tlsOptions(dir.path());
    options.logSink = [&lines](const std::string& line) { lines.push_back(line); };
    Server server(options);
    EXPECT_FALSE(server.start());
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("damaged"), std::string::npos) << lines.back();
    EXPECT_EQ(slurp(dir.path() + "/tls/authority.pem"), "not a certificate");
}

TEST(TlsTest, AGivenCertificateIsServedAndAMismatchedKeyRefused) {
    ScratchDir dir;
    test_certificates::Authority authority;
    authority.writeCertificate(dir.path() + "/authority.pem");
    const auto good = authority.issue(dir.path(), "server", {"127.0.0.1"});
    const auto other = authority.issue(dir.path(), "other", {"127.0.0.1"});
    const struct {
        const char* name;
        std::string certificate;
        std::string key;
        bool starts;
    } cases[] = {
        {"certificate and its key", good.certificatePath, good.keyPath, true},
        {"another certificate's key", good.certificatePath, other.keyPath, false},
        {"no key", good.certificatePath, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ServerOptions options;
        options.quiet = true;
        options.logSink = [](const std::string&) {};
        options.tlsCertificatePath = c.certificate;
        options.tlsKeyPath = c.key;
        Server server(options);
        ASSERT_EQ(server.start(), c.starts);
        if (!c.starts) continue;
        EXPECT_EQ(server.tlsAuthorityPath(), "");
        Client client(server.baseUrl());
        client.trust(dir.path() + "/authority.pem");
        EXPECT_EQ(answerCode(client), 200);
    }
}

// A handshake's start and then nothing: the client holds a connection, never a worker (the only one here
// serves another client at once), and is let go once the request deadline has passed.
TEST(TlsTest, HandshakesThatNeverFinishHoldNoWorkerAndEndAtTheDeadline) {
    ScratchDir dir;
    const std::string partialClientHello("\x16\x03\x01\x02\x00\x01", 6);  // a record of 512 bytes, 1 sent
    for (const bool shortDeadline : {false, true}) {
        SCOPED_TRACE(shortDeadline ? "short deadline" : "default deadline");
        ServerOptions options = tlsOptions(dir.path());
        options.threads = 1;
        if (shortDeadline) options.requestDeadline = std::chrono::milliseconds(300);
        Server server(options);
        ASSERT_TRUE(server.start());
        std::vector<std::unique_ptr<RawConnection>> stalled;
        for (int i = 0; i < 32; ++i) {
            const std::string from = "127.0.0." + std::to_string(2 + i % 4);
            stalled.push_back(std::make_unique<RawConnection>(server.port(), from.c_str()));
            ASSERT_TRUE(stalled.back()->connected());
            ASSERT_TRUE(stalled.back()->send(partialClientHello));
        }
        if (!shortDeadline) {
            Client client(server.baseUrl());
            client.trust(server.tlsAuthorityPath());
            EXPECT_EQ(answerCode(client), 200);
            int hangingOn = 0;
            for (auto& connection : stalled) hangingOn += connection->heardFromServer() ? 0 : 1;
            EXPECT_EQ(hangingOn, 32) << "served only once the stalled handshakes were let go";
            continue;
        }
        for (auto& connection : stalled) {
            EXPECT_EQ(connection->readUntilClosed(), "");
            EXPECT_TRUE(connection->closedByServer());
        }
    }
}

// Under TLS the server still sees each client's own address: the development endpoints answer a client on
// loopback and refuse one coming from another address of this machine, and the limit per address counts each
// address apart.
TEST(TlsTest, TheClientAddressIsThePeersOwn) {
    ScratchDir dir;
    ServerOptions options = tlsOptions(dir.path());
    options.host = "0.0.0.0";
    options.maxConnectionsPerClient = 2;
    Server server(options);
    ASSERT_TRUE(server.start());
    const std::string port = std::to_string(server.port());

    std::vector<std::unique_ptr<Client>> held;
    for (int i = 0; i < 2; ++i) {
        held.push_back(std::make_unique<Client>("https://127.0.0.1:" + port, "127.0.0.2"));
        held.back()->trust(server.tlsAuthorityPath());
        ASSERT_EQ(answerCode(*held.back()), 200);  // kept alive: the connection stays open
    }
    Client third("https://127.0.0.1:" + port, "127.0.0.2");
    third.trust(server.tlsAuthorityPath());
    auto refused = third.get("/dev/codes/latest?username=a@b.co");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 429);
    Client local("https://127.0.0.1:" + port, "127.0.0.3");
    local.trust(server.tlsAuthorityPath());
    auto answered = local.get("/dev/codes/latest?username=a@b.co");
    ASSERT_TRUE(answered);
    EXPECT_EQ(answered->status, 404)
        << "a loopback client reaches the endpoint (no live code for that address)";

    const std::string other = otherAddressOfThisMachine();
    if (other.empty()) GTEST_SKIP() << "this machine has no address besides loopback";
    Client remote("https://" + other + ":" + port, other);
    remote.trust(server.tlsAuthorityPath());
    auto forbidden = remote.get("/dev/codes/latest?username=a@b.co");
    ASSERT_TRUE(forbidden) << "the development certificate names every address of a wildcard listener";
    EXPECT_EQ(forbidden->status, 403);
}

}  // namespace
}  // namespace sandbox::testing
