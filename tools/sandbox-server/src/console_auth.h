// Who may use the console: the password from the settings, the sessions a log-in opens (a random token in an
// HttpOnly cookie, a per-session token that every form must send back) and the limit on wrong passwords per
// client address. Tokens are kept only as hashes; the password is never logged or shown.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace sandbox {

// The settings' password: the text itself, or a PBKDF2 hash of it ("pbkdf2-sha256$<iterations>$<salt
// hex>$<hash hex>", what `hashConsolePassword` writes), so that the settings file need not hold the password.
class ConsolePassword {
  public:
    static std::optional<ConsolePassword> plain(std::string_view text);      // nothing for an empty text
    static std::optional<ConsolePassword> hashed(std::string_view encoded);  // nothing when malformed
    // In constant time: how long the given text is, or where it first differs, does not show in the time
    // taken.
    bool matches(std::string_view given) const;

  private:
    ConsolePassword() = default;
    std::string salt_;  // empty for a plain password, whose SHA-256 is kept
    int iterations_ = 0;
    std::string digest_;  // raw bytes
};

constexpr int kConsolePasswordIterations = 200000;

// The settings' form of a password, with a fresh random salt.
std::string hashConsolePassword(std::string_view password, int iterations = kConsolePasswordIterations);

// Equal texts, compared in constant time (through their SHA-256, so their lengths do not show either).
bool sameSecret(std::string_view a, std::string_view b);

struct ConsoleSession {
    std::string csrf;  // the token every form of this session sends back
    int64_t expiresAt = 0;
};

// Sessions by the hash of their token, each for a fixed time from the log-in; the oldest goes when there are
// too many, so a flood of log-ins cannot fill the memory.
class ConsoleSessions {
  public:
    static constexpr int64_t kLifetimeSeconds = 8 * 3600;
    static constexpr size_t kMaxSessions = 64;

    struct Opened {
        std::string token;
        ConsoleSession session;
    };
    Opened open(int64_t now);
    std::optional<ConsoleSession> find(std::string_view token, int64_t now);
    void close(std::string_view token);

  private:
    std::mutex mutex_;
    std::map<std::string, ConsoleSession> sessions_;
};

// Wrong passwords per client address: past kMaxFailures within the window, that address's log-ins are refused
// without the password being checked until the oldest failure leaves the window. Only the guesser is held
// back.
class LoginThrottle {
  public:
    static constexpr size_t kMaxFailures = 5;
    static constexpr int64_t kWindowSeconds = 15 * 60;
    static constexpr size_t kMaxClients = 10000;

    // Seconds until the client may try again; 0 when it may now.
    int64_t waitFor(const std::string& client, int64_t now);
    void failed(const std::string& client, int64_t now);
    void succeeded(const std::string& client);

  private:
    void forgetOld(int64_t now);

    std::mutex mutex_;
    std::map<std::string, std::deque<int64_t>> failures_;
};

}  // namespace sandbox
