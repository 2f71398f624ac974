// A loopback HTTP server with one picture on it: the game popup fetches its icon from an address, as it does
// from the publisher's image host, so the gallery gives it a real one to fetch.
#pragma once

#include <memory>
#include <string>

namespace gallery {

class IconServer {
  public:
    // Serves the PNG bytes at /icon.png on 127.0.0.1 and a free port until destroyed.
    explicit IconServer(std::string png);
    ~IconServer();
    IconServer(const IconServer&) = delete;
    IconServer& operator=(const IconServer&) = delete;

    // The icon's address; empty when the server could not start.
    const std::string& iconUrl() const { return url_; }

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::string url_;
};

// A small game icon drawn with the renderer: a rounded gradient square with a sun over a hill.
std::string drawGameIcon();

}  // namespace gallery
