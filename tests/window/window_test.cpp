// Demo --window as a player runs it: under a virtual X display the scripted player clicks the game's "Log
// in", picks guest login on the SDK's first-login panel against the sandbox server and closes the e-mail bind
// form offered after it; the window's screenshot then shows the game again. Without a display the demo says
// so and stops.
#include "sandbox/server.h"
#include "support/app_test.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace corvane::testing {
namespace {

struct CommandRun {
    int status = -1;
    std::string output;
};

// Runs a shell command with its standard error folded into its output.
CommandRun runCommand(const std::string& command) {
    CommandRun run;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return run;
    std::array<char, 4096> buffer{};
    while (fgets(buffer.data(), buffer.size(), pipe)) run.output += buffer.data();
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

std::string quoted(const std::string& s) {
    return "'" + s + "'";
}

TEST(DemoWindowTest, WithoutADisplayItSaysSoAndFails) {
    TempDir home;
    const CommandRun run =
        runCommand("env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER timeout 60 " +
                   quoted(DEMO_EXECUTABLE) + " --window --reset --home " + quoted(home.path()));
    EXPECT_EQ(run.status, 3) << run.output;
    EXPECT_NE(run.output.find("needs a display"), std::string::npos) << run.output;
}

// The player waits for each step's condition (its patience, 150 seconds, and the time-out below are bounds
// for a loaded machine, not pauses).
TEST(DemoWindowTest, PlayerLogsInAsGuestThroughTheWindowUnderXvfb) {
    if (runCommand("command -v xvfb-run").status != 0) GTEST_SKIP() << "xvfb-run is not installed";
    sandbox::ServerOptions options;
    options.quiet = true;
    sandbox::Server server(options);
    ASSERT_TRUE(server.start());
    TempDir home;
    // Kept in the build tree, so a person can look at what the player saw.
    const std::string shot = std::string(CORVANE_BINARY_DIR) + "/tests/window/guest-login-window.png";
    std::remove(shot.c_str());
    // Xvfb has no GPU: SDL draws with its software renderer and skips its OpenGL probe, whose Mesa driver it
    // loads and unloads again, leaving blocks the leak check can no longer attribute.
    const CommandRun run = runCommand(
        "SDL_RENDER_DRIVER=software SDL_FRAMEBUFFER_ACCELERATION=0 timeout 180 xvfb-run -a -s "
        "'-screen 0 1280x1024x24' " +
        quoted(DEMO_EXECUTABLE) + " --window --autoplay --reset --home " + quoted(home.path() + "/app") +
        " --server " + server.baseUrl() + " --screenshot " + quoted(shot));
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("clicks Log in"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("clicks Play as Guest"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("loginFinished, uid"), std::string::npos) << run.output;
    EXPECT_GE(server.requestCount("/users/create"), 1);

    // The screenshot is the window: sky at the top, the game's green ground, and not one flat colour.
    cairo_surface_t* png = cairo_image_surface_create_from_png(shot.c_str());
    ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS) << "no screenshot at " << shot;
    const int width = cairo_image_surface_get_width(png);
    const int height = cairo_image_surface_get_height(png);
    const int stride = cairo_image_surface_get_stride(png);
    const unsigned char* data = cairo_image_surface_get_data(png);
    auto rgb = [&](int x, int y) {
        std::uint32_t v = 0;
        __builtin_memcpy(&v, data + static_cast<std::ptrdiff_t>(y) * stride + x * 4, 4);
        return v & 0xFFFFFF;
    };
    EXPECT_GT(width, 200);
    EXPECT_GT(height, 400);
    const std::uint32_t ground = rgb(width / 10, height - 10);
    EXPECT_GT((ground >> 8) & 0xFF, (ground >> 16) & 0xFF) << "the ground is green";
    const std::uint32_t sky = rgb(width / 10, height / 3);
    EXPECT_GT(sky & 0xFF, (sky >> 16) & 0xFF) << "the sky is blue";
    cairo_surface_destroy(png);
}

}  // namespace
}  // namespace corvane::testing
