// The demo game played against the sandbox server, checked from its --json transcript as a script would:
// every step passes, the game heard what a player's tour produces (a credited purchase with its revenue
// events among it), and a second run logs in silently. A tour that cannot reach its server stops with a
// non-zero status and names the step.
#include "platform/foundation/app_sandbox.h"
#include "sandbox/server.h"
#include "support/app_test.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <cstdio>
#include <string>
#include <vector>

namespace corvane::testing {
namespace {

using Json = nlohmann::ordered_json;

struct DemoRun {
    int status = -1;
    std::vector<Json> lines;
    std::string text;  // everything printed, for failure messages

    std::vector<Json> ofKind(const std::string& kind) const {
        std::vector<Json> found;
        for (const auto& line : lines) {
            if (line.value("kind", "") == kind) found.push_back(line);
        }
        return found;
    }
    int callbacks(const std::string& name) const {
        int n = 0;
        for (const auto& line : ofKind("callback")) n += line.value("name", "") == name;
        return n;
    }
    std::vector<std::string> steps(const std::string& status) const {
        std::vector<std::string> names;
        for (const auto& line : ofKind("step")) {
            if (line.value("status", "") == status) names.push_back(line.value("name", ""));
        }
        return names;
    }
};

DemoRun runDemo(const std::string& server, const std::string& home, const std::string& flags = "") {
    const std::string command = "timeout 300 " CORVANE_BINARY_DIR "/Demo.app/Demo --json --server '" +
                                server + "' --home '" + home + "' " + flags + " 2>&1";
    DemoRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[8192];
    std::string pending;
    while (std::fgets(buffer, sizeof buffer, pipe)) {
        pending += buffer;
        if (pending.empty() || pending.back() != '\n') continue;
        run.text += pending;
        auto line = Json::parse(pending, nullptr, false);
        // Anything that is not a JSON object (a sanitizer report, say) stays in the text for the failure
        // message.
        if (line.is_object()) run.lines.push_back(std::move(line));
        pending.clear();
    }
    int raw = pclose(pipe);
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return run;
}

class DemoRunTest : public ::testing::Test {
  protected:
    void SetUp() override {
        sandbox::ServerOptions options;
        options.quiet = true;
        server = std::make_unique<sandbox::Server>(options);
        ASSERT_TRUE(server->start());
        // As the demo command's server: the tour asks one address for a second code at once.
        ASSERT_TRUE(server->patchConfigJson(R"({"verify_codes": {"min_interval_seconds": 0}})"));
    }
    TempDir home;
    std::unique_ptr<sandbox::Server> server;
};

// The whole tour as a player plays it through the panels, a purchase included, in Korean (the player finds
// the entries by what they do, not by their English titles); a second run with the same home logs in
// silently.
TEST_F(DemoRunTest, TheWholeTourPassesAndASecondRunLogsInSilently) {
    DemoRun first = runDemo(server->baseUrl(), home.path(), "--lang ko");
    ASSERT_EQ(first.status, 0) << first.text;
    EXPECT_TRUE(first.steps("failed").empty()) << first.text;
    EXPECT_EQ(first.steps("passed"), first.steps("started")) << first.text;
    for (const auto& line : first.lines) {
        ASSERT_TRUE(line.contains("time") && line["time"].is_number()) << line.dump();
        // Attribution events carry their event token; nothing else names a token (the session token never
        // shows).
        if (line.value("kind", "") != "event") {
            EXPECT_EQ(line.dump().find("\"token\""), std::string::npos) << line.dump();
        }
    }
    EXPECT_GE(first.callbacks("loginFinished"), 1) << first.text;
    EXPECT_EQ(first.callbacks("logoutFinished"), 2) << first.text;  // the switch, then logout
    EXPECT_GE(first.callbacks("bindFinished"), 1) << first.text;
    EXPECT_EQ(first.callbacks("shareFinished"), 1) << first.text;
    EXPECT_GE(first.ofKind("page").size(), 2u) << first.text;
    // The purchase: the game hears the credit (Code "6") and the revenue reaches the attribution service
    // once.
    EXPECT_GE(first.callbacks("payFinished"), 1) << first.text;
    for (const auto& line : first.ofKind("callback")) {
        if (line.value("name", "") == "payFinished") {
            EXPECT_EQ(line.value("code", ""), "6") << line.dump();
        }
    }
    std::vector<Json> timesPurchase, purchaseUnique;
    for (const auto& event : first.ofKind("event")) {
        if (event.value("name", "") == "Times_Purchase") timesPurchase.push_back(event);
        if (event.value("name", "") == "Purchase_Unique") purchaseUnique.push_back(event);
    }
    ASSERT_EQ(timesPurchase.size(), 1u) << first.text;
    EXPECT_EQ(purchaseUnique.size(), 1u) << first.text;
    EXPECT_DOUBLE_EQ(timesPurchase[0].value("revenue", 0.0), 4.99) << timesPurchase[0].dump();
    EXPECT_EQ(timesPurchase[0].value("currency", ""), "USD") << timesPurchase[0].dump();

    DemoRun second = runDemo(server->baseUrl(), home.path(), "--lang zh-Hant");
    ASSERT_EQ(second.status, 0) << second.text;
    // The stored account comes back without any panel before the game hears of it.
    bool panelBeforeLogin = false;
    for (const auto& line : second.lines) {
        if (line.value("kind", "") == "panel") panelBeforeLogin = true;
        if (line.value("kind", "") == "callback" && line.value("name", "") == "loginFinished") break;
    }
    EXPECT_FALSE(panelBeforeLogin) << second.text;
    EXPECT_GE(second.callbacks("loginFinished"), 1) << second.text;
}

// --reset deletes only a home the demo made (it carries the demo's marker file); any other folder that holds
// something is refused with the reason and left whole.
TEST_F(DemoRunTest, ResetDeletesOnlyAHomeTheDemoMade) {
    TempDir project;
    const std::string notes = project.path() + "/notes.txt";
    ASSERT_TRUE(platform::AppSandbox::writeFileAtomically(notes, "my work"));
    DemoRun refused = runDemo(server->baseUrl(), project.path(), "--reset");
    EXPECT_EQ(refused.status, 2) << refused.text;
    EXPECT_NE(refused.text.find("--reset refused: " + project.path()), std::string::npos) << refused.text;
    EXPECT_EQ(platform::AppSandbox::readFile(notes), "my work");

    // Runs that stop at initialisation are enough to make a home and to reset it.
    server->httpStatusNext("/packages/detail", 20, 500);
    const std::string marker = home.path() + "/.corvane-demo-home";
    const std::string leftOver = home.path() + "/Documents/left-over.txt";
    ASSERT_EQ(runDemo(server->baseUrl(), home.path()).status, 1);
    ASSERT_TRUE(platform::AppSandbox::fileExists(marker));
    ASSERT_TRUE(platform::AppSandbox::writeFileAtomically(leftOver, "from an earlier run"));
    DemoRun reset = runDemo(server->baseUrl(), home.path(), "--reset");
    EXPECT_EQ(reset.status, 1) << reset.text;
    EXPECT_FALSE(platform::AppSandbox::fileExists(leftOver));
    EXPECT_TRUE(platform::AppSandbox::fileExists(marker));
}

TEST_F(DemoRunTest, AStepThatFailsEndsTheDemoAndSaysWhich) {
    server->httpStatusNext("/packages/detail", 10, 500);
    DemoRun run = runDemo(server->baseUrl(), home.path());
    EXPECT_EQ(run.status, 1) << run.text;
    ASSERT_EQ(run.steps("failed"), std::vector<std::string>{"initialise"}) << run.text;
    EXPECT_EQ(run.ofKind("step").back().value("reason", ""), "activation failed") << run.text;
}

}  // namespace
}  // namespace corvane::testing
