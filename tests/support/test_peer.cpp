/*
 * Runs a loopback HTTP server on a background thread that routes every method and path to one
 * shared State, turns each incoming request into a Request record, decrypts an "envkeydata" value
 * when the body begins with that field, and answers with whatever the test's Handler returns. The
 * State's mutex guards the handler, the recorded requests and the stopping flag, which tests read
 * from their own thread through requests(), requestCount() and lastRequest(). Delayed answers wait
 * on a condition variable that the destructor signals before it stops the server, so a pending
 * delay does not hold up shutdown.
 */
#include "support/test_peer.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#ifndef CORVANE_SOURCE_DIR
#error "the test peer needs CORVANE_SOURCE_DIR for the development key"
#endif

namespace corvane::testing {

namespace {

// Equal only when the lengths match and each byte matches after tolower; bytes are cast to
// unsigned char first because tolower on a negative char is undefined.
bool sameIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Reads the PEM private key from the source tree named by CORVANE_SOURCE_DIR; returns null when
// the file cannot be opened or parsed, which makes every later decryption give nothing rather than
// throw.
EVP_PKEY* loadDevelopmentKey() {
    const std::string path = std::string(CORVANE_SOURCE_DIR) + "/dev-keys/sandbox-rsa1024-private.pem";
    FILE* file = std::fopen(path.c_str(), "r");
    if (!file) return nullptr;
    EVP_PKEY* key = PEM_read_PrivateKey(file, nullptr, nullptr, nullptr);
    std::fclose(file);
    return key;
}

// EVP_DecodeBlock counts the zero bytes that padding stands for, so one or two trailing '=' are
// subtracted afterwards: eight characters ending in "==" decode to six bytes and are cut to four.
// Input that is not a multiple of four characters is refused before decoding, and empty input
// gives an empty string.
std::optional<std::string> base64Decode(const std::string& text) {
    if (text.empty()) return std::string();
    if (text.size() % 4 != 0) return std::nullopt;
    std::string out(text.size() / 4 * 3, '\0');
    const int length =
        EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                        reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (length < 0) return std::nullopt;
    std::size_t padding = 0;
    if (text.back() == '=') ++padding;
    if (text.size() > 1 && text[text.size() - 2] == '=') ++padding;
    out.resize(static_cast<std::size_t>(length) - padding);
    return out;
}

}  // namespace

// Returns the value of the first header whose name matches, so a repeated header yields only its
// first value.
std::optional<std::string> TestPeer::Request::header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
        if (sameIgnoringCase(key, name)) return value;
    }
    return std::nullopt;
}

// Case-sensitive, unlike header(), so a test can check the exact spelling a client used.
bool TestPeer::Request::hasHeaderSpelled(const std::string& name) const {
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto& entry) { return entry.first == name; });
}

// An absent field and an empty one both give ""; hasField tells them apart.
std::string TestPeer::Request::field(const std::string& name) const {
    auto found = fields.find(name);
    return found == fields.end() ? std::string() : found->second;
}

TestPeer::Answer TestPeer::Answer::json(const platform::Value& object, int status) {
    Answer answer;
    answer.status = status;
    answer.body = object.dump();
    return answer;
}

// The HTTP status is 200 here; the body's own "code" carries the outcome.
TestPeer::Answer TestPeer::Answer::code(int code, const std::string& msg,
                                        const std::optional<platform::Value>& result) {
    platform::Value object = {{"code", code}, {"msg", msg}};
    if (result) object["result"] = *result;
    return json(object);
}

TestPeer::Answer TestPeer::Answer::garbage() {
    Answer answer;
    answer.body = "<html>\x01\x02 not json {";
    answer.contentType = "text/html";
    return answer;
}

TestPeer::Answer TestPeer::Answer::httpStatus(int status, std::string body) {
    Answer answer;
    answer.status = status;
    answer.body = std::move(body);
    return answer;
}

// Only the flag is set; serve() turns it into a dropped connection instead of a status and body.
TestPeer::Answer TestPeer::Answer::closedConnection() {
    Answer answer;
    answer.closeConnection = true;
    return answer;
}

// Copies the answer, so one base Answer can be reused with different delays.
TestPeer::Answer TestPeer::Answer::after(std::chrono::milliseconds wait) const {
    Answer answer = *this;
    answer.delay = wait;
    return answer;
}

struct TestPeer::State {
    httplib::Server server;
    std::thread thread;
    int port = 0;

    mutable std::mutex mutex;
    std::condition_variable stopped;
    bool stopping = false;
    Handler handler;
    std::vector<Request> requests;

    void serve(const httplib::Request& in, httplib::Response& out) {
        Request request;
        request.method = in.method;
        request.path = in.path;
        request.body = in.body;
        for (const auto& [name, value] : in.headers) {
            // The server library adds the peer addresses as pseudo-headers; they were never sent.
            if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
                name == "LOCAL_PORT") {
                continue;
            }
            request.headers.emplace_back(name, value);
        }
        static const std::string kField = "envkeydata=";
        // Only a body that begins with "envkeydata=" is decrypted; its value runs to the next '&'
        // or, when find gives npos, to the end of the body. The raw value goes to decryptEnvelope
        // as it is, and a value that does not decrypt leaves decrypted false and no fields.
        if (in.body.rfind(kField, 0) == 0) {
            const std::string value =
                in.body.substr(kField.size(), in.body.find('&', kField.size()) - kField.size());
            if (auto text = decryptEnvelope(value)) {
                request.decrypted = true;
                request.parameterText = *text;
                request.fields = splitFields(*text);
            }
        }

        // The handler is copied under the lock and called after the lock is released, so a handler
        // may call requests() or setHandler() without deadlocking, and a slow handler does not
        // block the test thread.
        Handler current;
        {
            std::lock_guard<std::mutex> lock(mutex);
            requests.push_back(request);
            current = handler;
        }
        Answer answer = current ? current(request) : Answer::code(200, "ok", platform::Value::object());

        // Waits on the condition variable instead of sleeping so the destructor's stopping flag
        // ends the delay at once; the predicate also covers spurious wake-ups.
        if (answer.delay.count() > 0) {
            std::unique_lock<std::mutex> lock(mutex);
            stopped.wait_for(lock, answer.delay, [this] { return stopping; });
        }
        if (answer.closeConnection) {
            // A provider that gives up before its first byte makes the server drop the connection.
            out.set_content_provider(64, "application/json",
                                     [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
            return;
        }
        out.status = answer.status;
        out.set_content(answer.body, answer.contentType.c_str());
    }
};

TestPeer::TestPeer(bool keepAlive) : state_(std::make_unique<State>()) {
    State* state = state_.get();
    // A kept-alive connection holds a server worker in its read until the keep-alive timeout, which would
    // make every peer take seconds to stop; by default each connection carries one request.
    if (!keepAlive) state->server.set_keep_alive_max_count(1);
    // Routes capture the raw State pointer, which stays valid because the destructor joins the
    // server thread before state_ is freed.
    auto route = [state](const httplib::Request& in, httplib::Response& out) { state->serve(in, out); };
    state->server.Post(".*", route);
    state->server.Patch(".*", route);
    state->server.Put(".*", route);
    state->server.Get(".*", route);
    state->server.Delete(".*", route);
    // Bodies up to 64 MiB are accepted (64u << 20 = 67,108,864 bytes).
    state->server.set_payload_max_length(64u << 20);
    state->server.set_tcp_nodelay(true);
    // Binding before the thread starts lets port() and baseUrl() be read as soon as the
    // constructor returns.
    state->port = state->server.bind_to_any_port("127.0.0.1");
    // listen_after_bind blocks on this thread until stop(); when binding failed the port is not
    // positive, and the wait below is skipped instead of spinning forever.
    state->thread = std::thread([state] { state->server.listen_after_bind(); });
    // stop() only reaches a server that is already accepting, so the peer is not handed out before that.
    while (state->port > 0 && !state->server.is_running()) std::this_thread::yield();
}

// Order matters: stopping is set and delayed requests are woken first, so a worker waiting out an
// after() delay returns before stop() shuts the server and join() ends its thread.
TestPeer::~TestPeer() {
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->stopping = true;
    }
    state_->stopped.notify_all();
    state_->server.stop();
    if (state_->thread.joinable()) state_->thread.join();
}

std::string TestPeer::baseUrl() const {
    return "http://127.0.0.1:" + std::to_string(state_->port);
}

int TestPeer::port() const {
    return state_->port;
}

void TestPeer::setHandler(Handler handler) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->handler = std::move(handler);
}

// Returns a copy taken under the lock, so the caller can iterate while new requests arrive.
std::vector<TestPeer::Request> TestPeer::requests() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->requests;
}

std::size_t TestPeer::requestCount() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->requests.size();
}

// Gives a default Request, with decrypted false and no fields, when nothing has arrived yet.
TestPeer::Request TestPeer::lastRequest() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->requests.empty() ? Request() : state_->requests.back();
}

std::optional<std::string> TestPeer::decryptEnvelope(const std::string& base64) {
    // The key is loaded once per process on the first call; a function-local static is initialised
    // once even across threads, and a missing key stays null for every later call.
    static EVP_PKEY* key = loadDevelopmentKey();
    if (!key) return std::nullopt;
    auto cipher = base64Decode(base64);
    if (!cipher) return std::nullopt;
    // The ciphertext must be whole RSA blocks of the key's size: with a 128-byte key, 256 bytes
    // decrypt as two blocks and 200 bytes are refused.
    const std::size_t block = static_cast<std::size_t>(EVP_PKEY_get_size(key));
    if (cipher->size() % block != 0) return std::nullopt;

    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new(key, nullptr);
    if (!context) return std::nullopt;
    // plain starts as an empty string and is reset to nothing on any failure, which also stops the
    // loop below.
    std::optional<std::string> plain = std::string();
    if (EVP_PKEY_decrypt_init(context) <= 0 ||
        EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_PADDING) <= 0) {
        plain.reset();
    }
    std::string piece(block, '\0');
    for (std::size_t offset = 0; plain && offset < cipher->size(); offset += block) {
        std::size_t length = piece.size();
        // length starts as the buffer size and the call sets it to the plaintext size of this
        // block, which PKCS#1 padding makes shorter than the block.
        if (EVP_PKEY_decrypt(context, reinterpret_cast<unsigned char*>(piece.data()), &length,
                             reinterpret_cast<const unsigned char*>(cipher->data() + offset), block) <= 0) {
            plain.reset();
            break;
        }
        plain->append(piece.data(), length);
    }
    // The context is freed on every path once it exists, failures included.
    EVP_PKEY_CTX_free(context);
    return plain;
}

namespace {

// Returns -1 for any character that is not a hex digit, which percentDecoded uses to leave a '%'
// as text.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// A '%' is decoded only when two hex digits follow it: "a%2Fb" gives "a/b", while "50%" and "%zz"
// stay as they are; '+' is not turned into a space.
std::string percentDecoded(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hexDigit(text[i + 1]) >= 0 &&
            hexDigit(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hexDigit(text[i + 1]) * 16 + hexDigit(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

}  // namespace

// Pieces without '=' are dropped, a piece starting with '=' keeps an empty key, a repeated key
// keeps its last value, and keys are not percent-decoded. For "a=1&b&c=x%20y" the result is {a:
// "1", c: "x y"}.
std::map<std::string, std::string> TestPeer::splitFields(const std::string& text) {
    std::map<std::string, std::string> fields;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('&', start);
        if (end == std::string::npos) end = text.size();
        const std::string piece = text.substr(start, end - start);
        const std::size_t equals = piece.find('=');
        if (equals != std::string::npos)
            fields[piece.substr(0, equals)] = percentDecoded(piece.substr(equals + 1));
        // end + 1 steps over the '&'; after the last piece it passes the end of the text and ends
        // the loop.
        start = end + 1;
    }
    return fields;
}

}  // namespace corvane::testing
