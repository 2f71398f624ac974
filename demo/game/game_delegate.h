// The demo game's PlatformDelegate: what the SDK tells the game. Each answer goes into the transcript (the
// session token never does) and is kept, so the tour can wait for it.
#pragma once

#include <Corvane/PlatformDelegate.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace demo {

// What the game shows of a user: uid, name, bound addresses; the session token is never printed.
std::string describeUser(const corvane::Dictionary& user);

class GameDelegate : public corvane::PlatformDelegate {
  public:
    void loginFinished(const corvane::Dictionary& user, bool success) override;
    void bindFinished(const corvane::Dictionary& result) override;
    void logoutFinished() override;
    void payFinished(const std::string& message, const corvane::Dictionary& result) override;
    void shareFinished(const corvane::Dictionary& result) override;

    std::size_t count(const std::string& callback) const;
    // The dictionary of the latest call of that name (null when there was none).
    corvane::Dictionary last(const std::string& callback) const;

  private:
    void keep(const std::string& callback, corvane::Dictionary data);
    std::vector<std::pair<std::string, corvane::Dictionary>> received_;
};

}  // namespace demo
