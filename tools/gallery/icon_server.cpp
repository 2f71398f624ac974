#include "tools/gallery/icon_server.h"

#include "platform/uikit/layer.h"
#include "platform/uikit/render/renderer.h"
#include "platform/uikit/view.h"

#include <httplib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace gallery {

// The HTTP server and the thread that runs its listen loop.
struct IconServer::Impl {
    httplib::Server http;
    std::thread thread;
};

IconServer::IconServer(std::string png) : impl_(std::make_unique<Impl>()) {
    impl_->http.Get("/icon.png", [png = std::move(png)](const httplib::Request&, httplib::Response& res) {
        res.set_content(png, "image/png");
    });
    const int port = impl_->http.bind_to_any_port("127.0.0.1");
    // On bind failure no thread starts and url_ stays empty, which iconUrl then reports.
    if (port <= 0) return;
    // Bound already: a request made before the thread accepts waits in the backlog.
    impl_->thread = std::thread([this] { impl_->http.listen_after_bind(); });
    url_ = "http://127.0.0.1:" + std::to_string(port) + "/icon.png";
}

IconServer::~IconServer() {
    // stop must come first so that listen_after_bind returns and the join can finish. joinable is
    // false when the constructor returned before starting the thread.
    impl_->http.stop();
    if (impl_->thread.joinable()) impl_->thread.join();
}

std::string drawGameIcon() {
    // Views join a tree only when shared, as everywhere in the kit.
    auto root = std::make_shared<uikit::View>(uikit::Rect{0, 0, 96, 96});
    uikit::View& icon = *root;
    auto sky = std::make_shared<uikit::GradientLayer>();
    sky->colors = {uikit::Color::rgb255(124, 77, 255), uikit::Color::rgb255(255, 110, 140)};
    sky->startPoint = {0, 0};
    sky->endPoint = {0, 1};
    sky->frame = icon.bounds();
    icon.layer().addSublayer(sky);
    auto sun = std::make_shared<uikit::View>(uikit::Rect{52, 14, 28, 28});
    sun->setBackgroundColor(uikit::Color::rgb255(255, 226, 94));
    sun->layer().cornerRadius = 14;
    icon.addSubview(sun);
    // The hill is 136 wide from x -20, wider than the 96-point icon. Its corner radius of 45 on a
    // 90-high box rounds the top into a dome, and clipping to bounds trims the overhang.
    auto hill = std::make_shared<uikit::View>(uikit::Rect{-20, 58, 136, 90});
    hill->setBackgroundColor(uikit::Color::rgb255(40, 48, 96));
    hill->layer().cornerRadius = 45;
    icon.addSubview(hill);
    icon.setClipsToBounds(true);

    // The renderer writes PNG files; the bytes go through a temporary one.
    const auto file = std::filesystem::temp_directory_path() /
                      ("corvane-gallery-icon-" + std::to_string(::getpid()) + ".png");
    // Returns an empty string when the PNG could not be written.
    if (!uikit::render::renderView(icon, 2).writePNG(file.string())) return {};
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    in.close();
    std::filesystem::remove(file);
    return bytes.str();
}

}  // namespace gallery
