/*
 * Checks console passwords, keeps log-in sessions and limits wrong guesses per client address. A
 * password is held either as the SHA-256 digest of plain text or as a PBKDF2-SHA256 record parsed
 * from "pbkdf2-sha256$iterations$salt$digest", and matching recomputes the same form and compares
 * in constant time. Sessions live in a mutex-guarded map keyed by the SHA-256 hex of the cookie
 * token, so the map holds no raw token; each session carries its own random token and an expiry.
 * The throttle keeps recent failure times per client and, once kMaxFailures fall inside one
 * window, reports how long that client must wait.
 */
#include "console_auth.h"

#include "store.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <array>
#include <charconv>
#include <vector>

namespace sandbox {

namespace {

std::string sha256Raw(std::string_view text) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest.data(), &length, EVP_sha256(), nullptr);
    return std::string(reinterpret_cast<const char*>(digest.data()), length);
}

// The output is fixed at 32 bytes, the same size that hashed() demands of a stored digest.
std::string pbkdf2(std::string_view password, std::string_view salt, int iterations) {
    std::string out(32, '\0');
    PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                      reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                      iterations, EVP_sha256(), static_cast<int>(out.size()),
                      reinterpret_cast<unsigned char*>(out.data()));
    return out;
}

// Rejects empty or odd-length text. Each pair of characters becomes one byte, so "0aff" gives the
// bytes 0x0a and 0xff.
std::optional<std::string> bytesOfHex(std::string_view hex) {
    if (hex.empty() || hex.size() % 2 != 0) return std::nullopt;
    std::string out;
    for (size_t i = 0; i < hex.size(); i += 2) {
        unsigned value = 0;
        auto [end, ec] = std::from_chars(hex.data() + i, hex.data() + i + 2, value, 16);
        // The end check rejects a pair where only the first character is a hex digit, such as
        // "a-", which from_chars would read as the single digit a.
        if (ec != std::errc() || end != hex.data() + i + 2) return std::nullopt;
        out.push_back(static_cast<char>(value));
    }
    return out;
}

std::string hexOf(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 15]);
    }
    return out;
}

// Empty parts are kept, so "a$$b" gives "a", "" and "b". Text with no separator comes back whole
// as one part.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (size_t at = text.find(separator); at != std::string_view::npos; at = text.find(separator, start)) {
        parts.push_back(text.substr(start, at - start));
        start = at + 1;
    }
    parts.push_back(text.substr(start));
    return parts;
}

}  // namespace

// Hashing both sides first gives two strings of equal length whatever the inputs' lengths.
// CRYPTO_memcmp then takes the same time wherever the first difference lies.
bool sameSecret(std::string_view a, std::string_view b) {
    const std::string ha = sha256Raw(a);
    const std::string hb = sha256Raw(b);
    return CRYPTO_memcmp(ha.data(), hb.data(), ha.size()) == 0;
}

std::optional<ConsolePassword> ConsolePassword::plain(std::string_view text) {
    // Empty text yields no password.
    if (text.empty()) return std::nullopt;
    ConsolePassword password;
    password.digest_ = sha256Raw(text);
    return password;
}

std::optional<ConsolePassword> ConsolePassword::hashed(std::string_view encoded) {
    const auto parts = split(encoded, '$');
    // Needs exactly four parts with the scheme name first. The iteration count must parse in full
    // as a positive int, so "12x" is refused by the end check.
    if (parts.size() != 4 || parts[0] != "pbkdf2-sha256") return std::nullopt;
    int iterations = 0;
    auto [end, ec] = std::from_chars(parts[1].data(), parts[1].data() + parts[1].size(), iterations);
    auto salt = bytesOfHex(parts[2]);
    auto digest = bytesOfHex(parts[3]);
    if (ec != std::errc() || end != parts[1].data() + parts[1].size() || iterations < 1 || !salt || !digest ||
        digest->size() != 32) {
        return std::nullopt;
    }
    ConsolePassword password;
    password.salt_ = std::move(*salt);
    password.iterations_ = iterations;
    password.digest_ = std::move(*digest);
    return password;
}

bool ConsolePassword::matches(std::string_view given) const {
    // A positive iterations_ marks a record from hashed(), so PBKDF2 is rerun with the stored
    // salt. Otherwise the text is digested with SHA-256, as plain() stored it. Lengths are
    // compared first because CRYPTO_memcmp needs equal sizes.
    const std::string digest = iterations_ > 0 ? pbkdf2(given, salt_, iterations_) : sha256Raw(given);
    return digest.size() == digest_.size() &&
           CRYPTO_memcmp(digest.data(), digest_.data(), digest.size()) == 0;
}

std::string hashConsolePassword(std::string_view password, int iterations) {
    // The random hex is turned back into raw bytes. PBKDF2 then runs on the same salt bytes that
    // hashed() will decode from the hex written into the record.
    const std::optional<std::string> salt = bytesOfHex(randomHex(16));
    return "pbkdf2-sha256$" + std::to_string(iterations) + "$" + hexOf(*salt) + "$" +
           hexOf(pbkdf2(password, *salt, iterations));
}

// The raw token goes back to the caller for the cookie, and only its hash is stored. Expired
// sessions are pruned first. If the map is still at kMaxSessions, the session expiring soonest is
// dropped.
ConsoleSessions::Opened ConsoleSessions::open(int64_t now) {
    Opened opened{randomHex(32), ConsoleSession{randomHex(32), now + kLifetimeSeconds}};
    std::lock_guard lock(mutex_);
    for (auto it = sessions_.begin(); it != sessions_.end();) {
        it = it->second.expiresAt <= now ? sessions_.erase(it) : std::next(it);
    }
    if (sessions_.size() >= kMaxSessions) {
        auto oldest = sessions_.begin();
        for (auto it = sessions_.begin(); it != sessions_.end(); ++it) {
            if (it->second.expiresAt < oldest->second.expiresAt) oldest = it;
        }
        sessions_.erase(oldest);
    }
    sessions_[sha256Hex(opened.token)] = opened.session;
    return opened;
}

// An expired session found here is erased on the spot, so it never comes back.
std::optional<ConsoleSession> ConsoleSessions::find(std::string_view token, int64_t now) {
    if (token.empty()) return std::nullopt;
    const std::string key = sha256Hex(std::string(token));
    std::lock_guard lock(mutex_);
    auto it = sessions_.find(key);
    if (it == sessions_.end()) return std::nullopt;
    if (it->second.expiresAt <= now) {
        sessions_.erase(it);
        return std::nullopt;
    }
    return it->second;
}

// An unknown token is a no-op.
void ConsoleSessions::close(std::string_view token) {
    const std::string key = sha256Hex(std::string(token));
    std::lock_guard lock(mutex_);
    sessions_.erase(key);
}

// Callers already hold mutex_. Suppose kWindowSeconds were 300: a failure at 1000 is dropped once
// now reaches 1300. Clients left with no failures are removed.
void LoginThrottle::forgetOld(int64_t now) {
    for (auto it = failures_.begin(); it != failures_.end();) {
        auto& times = it->second;
        while (!times.empty() && times.front() <= now - kWindowSeconds) times.pop_front();
        it = times.empty() ? failures_.erase(it) : std::next(it);
    }
}

int64_t LoginThrottle::waitFor(const std::string& client, int64_t now) {
    std::lock_guard lock(mutex_);
    auto it = failures_.find(client);
    if (it == failures_.end()) return 0;
    auto& times = it->second;
    while (!times.empty() && times.front() <= now - kWindowSeconds) times.pop_front();
    if (times.size() < kMaxFailures) return 0;
    // The front is the oldest failure still counted, and the wait ends when it leaves the window.
    // With a window of 300, a front at 1000 and now at 1100, the answer is 200.
    return times.front() + kWindowSeconds - now;
}

void LoginThrottle::failed(const std::string& client, int64_t now) {
    std::lock_guard lock(mutex_);
    // Pruning runs only when the map is full, sparing a full scan on every failure.
    if (failures_.size() >= kMaxClients) forgetOld(now);
    // Still full of clients failing this very window: the newest guesser is counted anyway, in place of
    // the one with the fewest failures, so the map stays bounded and the busiest guessers stay held back.
    if (failures_.size() >= kMaxClients && !failures_.count(client)) {
        auto fewest = failures_.begin();
        for (auto it = failures_.begin(); it != failures_.end(); ++it) {
            if (it->second.size() < fewest->second.size()) fewest = it;
        }
        failures_.erase(fewest);
    }
    // operator[] creates the entry for a client's first failure.
    auto& times = failures_[client];
    times.push_back(now);
    while (times.size() > kMaxFailures) times.pop_front();
}

// One correct log-in clears all of the client's counted failures.
void LoginThrottle::succeeded(const std::string& client) {
    std::lock_guard lock(mutex_);
    failures_.erase(client);
}

}  // namespace sandbox
