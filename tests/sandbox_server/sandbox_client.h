// A minimal client of the sandbox server for its own tests: builds envelopes with the development public key
// (OpenSSL directly, not the server's code, so a fault in one side cannot cancel out in the other) and posts
// them over loopback HTTP.
#pragma once

#include "sandbox/server.h"
#include "test_database.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace sandbox::testing {

using Json = nlohmann::json;
using FieldList = std::vector<std::pair<std::string, std::string>>;

// RSA PKCS #1 v1.5 in 117-byte pieces under the public key, then Base64: what the SDK puts in "envkeydata".
inline std::string sealEnvelope(const std::string& text,
                                const std::string& publicKeyPath = SANDBOX_TEST_PUBLIC_KEY) {
    FILE* file = std::fopen(publicKeyPath.c_str(), "rb");
    EXPECT_NE(file, nullptr);
    if (!file) return {};
    EVP_PKEY* key = PEM_read_PUBKEY(file, nullptr, nullptr, nullptr);
    std::fclose(file);
    EXPECT_NE(key, nullptr);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
    EVP_PKEY_encrypt_init(ctx);
    EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING);
    const size_t block = static_cast<size_t>(EVP_PKEY_get_size(key));
    std::string cipher;
    for (size_t pos = 0; pos < text.size(); pos += block - 11) {
        size_t n = std::min(block - 11, text.size() - pos);
        std::string out(block, '\0');
        size_t outLen = out.size();
        EVP_PKEY_encrypt(ctx, reinterpret_cast<unsigned char*>(out.data()), &outLen,
                         reinterpret_cast<const unsigned char*>(text.data() + pos), n);
        cipher.append(out.data(), outLen);
    }
    EVP_PKEY_CTX_free(ctx);
    EVP_PKEY_free(key);
    std::string encoded(4 * ((cipher.size() + 2) / 3) + 1, '\0');
    int len = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                              reinterpret_cast<const unsigned char*>(cipher.data()),
                              static_cast<int>(cipher.size()));
    encoded.resize(static_cast<size_t>(len));
    return encoded;
}

// A value as the SDK writes it: "%", "&", "=", "+" and control characters percent-encoded, every other byte
// as is.
inline std::string escapedValue(const std::string& value) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '%' || byte == '&' || byte == '=' || byte == '+' || byte < 0x20 || byte == 0x7F) {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        } else {
            out += c;
        }
    }
    return out;
}

// The parameter text as the SDK writes it: a few common fields, then the call's fields, each "k=v&".
inline std::string parameterText(const FieldList& fields) {
    std::string text = "gameid=1001&lang=en&sdkver=3.0&devid=test-device&os=1&";
    for (const auto& [key, value] : fields) text += key + "=" + escapedValue(value) + "&";
    return text;
}

class Client {
  public:
    // `from` is the loopback address the client's connections come from (127.0.0.2 and so on), so that one
    // test can play several clients.
    explicit Client(const std::string& baseUrl, const std::string& from = {}) : http_(baseUrl) {
        http_.set_read_timeout(30, 0);
        http_.set_keep_alive(true);
        if (!from.empty()) http_.set_interface(from);
    }

    // Posts an envelope and parses the answer; a null Json when there was no answer or it was not JSON.
    Json call(const std::string& path, const FieldList& fields, const std::string& token = {},
              const std::string& method = "POST") {
        return raw(path, "envkeydata=" + sealEnvelope(parameterText(fields)), token, method).second;
    }

    std::pair<httplib::Result, Json> raw(const std::string& path, const std::string& body,
                                         const std::string& token = {}, const std::string& method = "POST") {
        httplib::Headers headers;
        if (!token.empty()) headers.emplace("Token", token);
        auto result = method == "PATCH"
                          ? http_.Patch(path.c_str(), headers, body, "application/x-www-form-urlencoded")
                          : http_.Post(path.c_str(), headers, body, "application/x-www-form-urlencoded");
        Json parsed;
        if (result && result->status == 200) parsed = Json::parse(result->body, nullptr, false);
        if (parsed.is_discarded()) parsed = Json();
        return {std::move(result), std::move(parsed)};
    }

    httplib::Result get(const std::string& pathAndQuery) { return http_.Get(pathAndQuery.c_str()); }

    std::string latestCodeOverHttp(const std::string& username) {
        httplib::Params query{{"username", username}};
        auto res = http_.Get("/dev/codes/latest", query, httplib::Headers{});
        if (!res || res->status != 200) return {};
        return Json::parse(res->body).value("code", "");
    }

    // Verifies the server's certificate against this authority (a PEM file) alone, host name included.
    void trust(const std::string& authority) {
        http_.set_ca_cert_path(authority.c_str());
        http_.enable_server_certificate_verification(true);
    }

    httplib::Client& http() { return http_; }

  private:
    httplib::Client http_;
};

inline std::string base64(const std::string& bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int n =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

// The game the server sells for by default (its settings ship the demo's bundle id and product table).
inline constexpr const char* kDemoBundle = "com.corvane.demo";
inline constexpr const char* kDemoProduct = "com.corvane.demo.gems550";  // 4.99 in the table

struct Purchase {
    Purchase(std::string transaction, std::string product = kDemoProduct, std::string tag = {})
        : transaction(std::move(transaction)), product(std::move(product)), tag(std::move(tag)) {}
    std::string transaction;
    std::string product;
    std::string tag;  // applicationUsername
};

// An app receipt of the app `bundle` as the store writes it, signed with the store's development key (or
// another key, to forge one). `padding` adds purchases of other products until the receipt is at least that
// many bytes.
inline std::string signedReceipt(const std::vector<Purchase>& purchases, size_t padding = 0,
                                 const std::string& keyPath = CORVANE_SOURCE_DIR
                                 "/dev-keys/store-rsa2048-private.pem",
                                 const std::string& bundle = kDemoBundle) {
    Json inApp = Json::array();
    for (const auto& p : purchases) {
        inApp.push_back({{"transaction_id", p.transaction},
                         {"product_id", p.product},
                         {"quantity", 1},
                         {"purchase_date_ms", 1},
                         {"application_username", p.tag}});
    }
    for (int i = 0; inApp.dump().size() < padding; ++i) {
        inApp.push_back({{"transaction_id", "pad" + std::to_string(i)},
                         {"product_id", "gem.other"},
                         {"quantity", 1},
                         {"purchase_date_ms", 1},
                         {"application_username", ""}});
    }
    const std::string payload =
        base64(Json{{"environment", "Sandbox"}, {"bundle_id", bundle}, {"in_app", inApp}}.dump());
    FILE* file = std::fopen(keyPath.c_str(), "rb");
    EVP_PKEY* key = file ? PEM_read_PrivateKey(file, nullptr, nullptr, nullptr) : nullptr;
    if (file) std::fclose(file);
    std::string signature(512, '\0');
    size_t length = signature.size();
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EXPECT_TRUE(key && EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, key) == 1 &&
                EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(signature.data()), &length,
                               reinterpret_cast<const unsigned char*>(payload.data()), payload.size()) == 1);
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(key);
    signature.resize(length);
    return base64(
        Json{{"algorithm", "RSA-SHA256"}, {"payload", payload}, {"signature", base64(signature)}}.dump());
}

// The "extension" field: the user model as pretty-printed JSON, as the SDK sends it.
inline std::string extension(const Json& model) {
    return model.dump(2);
}

inline std::string base64Url(const std::string& bytes) {
    std::string text = base64(bytes);
    while (!text.empty() && text.back() == '=') text.pop_back();
    for (char& c : text) c = c == '+' ? '-' : c == '/' ? '_' : c;
    return text;
}

// The game's client id at each sign-in service, as the server's default configuration names them.
inline std::string defaultAudience(const std::string& kind) {
    if (kind == "google") return "100000000001-corvanedemo.apps.example.com";
    if (kind == "apple") return "com.corvane.demo";
    return "100000000000001";
}

inline std::string issuerOf(const std::string& kind) {
    if (kind == "google") return "https://accounts.google.com";
    if (kind == "apple") return "https://appleid.apple.com";
    return "https://www.facebook.com";
}

// An identity token as a sign-in service signs it, with the sign-in services' development key (or another
// key, to forge one), over the claims as given.
inline std::string signedIdentityToken(const Json& claims, const Json& header = Json{{"alg", "RS256"}},
                                       const std::string& keyPath = CORVANE_SOURCE_DIR
                                       "/dev-keys/signin-rsa2048-private.pem") {
    const std::string signedPart = base64Url(header.dump()) + "." +
                                   base64Url(claims.dump(-1, ' ', false, Json::error_handler_t::replace));
    FILE* file = std::fopen(keyPath.c_str(), "rb");
    EVP_PKEY* key = file ? PEM_read_PrivateKey(file, nullptr, nullptr, nullptr) : nullptr;
    if (file) std::fclose(file);
    std::string signature(512, '\0');
    size_t length = signature.size();
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EXPECT_TRUE(key && EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, key) == 1 &&
                EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(signature.data()), &length,
                               reinterpret_cast<const unsigned char*>(signedPart.data()),
                               signedPart.size()) == 1);
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(key);
    signature.resize(length);
    return signedPart + "." + base64Url(signature);
}

// The claims of a sign-in of `kind` for `subject` (and a Google account's e-mail), valid for an hour.
inline Json identityClaims(const std::string& kind, const std::string& subject,
                           const std::string& email = {}) {
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    Json claims{{"iss", issuerOf(kind)},
                {"aud", defaultAudience(kind)},
                {"sub", subject},
                {"iat", now},
                {"exp", now + 3600}};
    if (!email.empty()) claims["email"] = email;
    return claims;
}

// The user model of a kit's sign-in as the SDK sends it in "extension": the kind's field and the kit's token.
// A Google sign-in is known by its e-mail address; Apple's and Facebook's by the user id.
inline std::string signInExtension(const std::string& kind, const std::string& identity) {
    const bool google = kind == "google";
    const std::string token = signedIdentityToken(
        identityClaims(kind, google ? "g-" + identity : identity, google ? identity : ""));
    return Json{{kind == "facebook" ? "userID" : kind, identity}, {"idToken", token}}.dump(
        2, ' ', false, Json::error_handler_t::replace);
}

// A scratch folder removed with the object.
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
    // True when the server has answered or closed by now; false while it still waits for this client.
    bool heardFromServer() {
        pollfd fd{fd_, POLLIN, 0};
        return ::poll(&fd, 1, 0) > 0;
    }
    // Ends the sending side: the server reads the end of the stream after what was sent.
    void finishSending() { ::shutdown(fd_, SHUT_WR); }

  private:
    int fd_ = -1;
    bool connected_ = false;
    bool closedByServer_ = false;
};

class ScratchDir {
  public:
    ScratchDir() {
        std::random_device random;
        path_ =
            (std::filesystem::temp_directory_path() / ("sandbox-test-" + std::to_string(random()))).string();
        std::filesystem::create_directories(path_);
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// A started server with quiet logs (the lines go to `lines`) and a client of it. Its data is in memory, or in
// the test's own PostgreSQL schema when the suite runs on PostgreSQL.
class ServerTest : public ::testing::Test {
  protected:
    void SetUp() override { startServer({}); }

    void startServer(ServerOptions options) {
        database.applyTo(options);
        options.logSink = [this](const std::string& line) {
            std::lock_guard lock(linesMutex);
            lines.push_back(line);
        };
        server = std::make_unique<Server>(std::move(options));
        ASSERT_TRUE(server->start());
        client = std::make_unique<Client>(server->baseUrl());
    }

    // A guest account: its "result".
    Json guest() {
        Json answer = client->call("/users/create", {{"type", "reg"}});
        EXPECT_EQ(answer.value("code", 0), 200) << answer.dump();
        return answer["result"];
    }

    Json sendCode(const std::string& address, const std::string& type, const std::string& drive = "email") {
        FieldList fields{{"type", type}, {"username", address}, {"drive", drive}};
        if (drive == "mobile")
            fields.emplace_back("code", "82");  // a phone number comes with its country code
        return client->call("/users/sendVerifyCode", fields);
    }

    std::vector<std::string> logLines() {
        std::lock_guard lock(linesMutex);
        return lines;
    }

    // Declared first: the server may still log while it stops, and its database outlives it.
    TestDatabase database;
    std::mutex linesMutex;
    std::vector<std::string> lines;
    std::unique_ptr<Server> server;
    std::unique_ptr<Client> client;
};

inline std::string text(const Json& value) {
    return value.is_string() ? value.get<std::string>() : value.dump();
}

}  // namespace sandbox::testing
