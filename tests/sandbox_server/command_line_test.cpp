// corvane-sandbox's command line: arguments it cannot serve as given are refused before anything starts, with
// a clear line and exit status 2, and a server that cannot start says why even when told to be quiet.
#include "sandbox_client.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace sandbox::testing {
namespace {

struct Outcome {
    int status = -1;  // the exit status; -1 when the process did not exit by itself
    std::string out;
    std::string err;
};

// Runs the server's command line with a bound on its time (`timeout` ends a server that would hang or start
// serving) and returns what it printed.
Outcome runCommandLine(const ScratchDir& dir, const std::string& args) {
    const std::string out = dir.path() + "/stdout";
    const std::string err = dir.path() + "/stderr";
    const std::string data =
        args.find("--data") == std::string::npos ? " --data " + dir.path() + "/data" : "";
    const std::string command = std::string("timeout 30 ") + SANDBOX_SERVER_EXE + data + " " + args + " >" +
                                out + " 2>" + err + " </dev/null";
    const int raw = std::system(command.c_str());
    auto slurp = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    Outcome outcome;
    // `timeout` reports 124 for a process it had to end and 128 + n for one that died of signal n.
    if (WIFEXITED(raw) && WEXITSTATUS(raw) != 124 && WEXITSTATUS(raw) < 128)
        outcome.status = WEXITSTATUS(raw);
    outcome.out = slurp(out);
    outcome.err = slurp(err);
    return outcome;
}

TEST(CommandLineArgumentsTest, UnusableArgumentsAreRefusedWithStatusTwo) {
    ScratchDir dir;
    const std::string fifo = dir.path() + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = dir.path() + "/a-folder";
    std::filesystem::create_directories(folder);
    const std::string plainFile = dir.path() + "/plain-file";
    std::ofstream(plainFile) << "not a folder";
    const std::string hugeConfig = dir.path() + "/huge.json";
    {
        std::ofstream(hugeConfig).put('{');
        std::filesystem::resize_file(hugeConfig, 64u << 20);  // sparse: takes no disk
    }
    const std::string noPassword = dir.path() + "/no-password";
    std::ofstream(noPassword) << "\nthe password belongs on the first line\n";
    const struct {
        std::string args;
        const char* says;
    } cases[] = {
        {"--port 70000", "--port"},
        {"--port -1", "--port"},
        {"--port eighty", "--port"},
        {"--threads 100000", "--threads"},
        {"--threads 0", "--threads"},
        {"--max-connections-per-client -3", "--max-connections-per-client"},
        {"--max-connections 0", "--max-connections"},
        {"--max-connections 100000", "--max-connections"},
        {"--request-deadline 0", "--request-deadline"},
        {"--request-deadline 4000", "--request-deadline"},
        {"--tls-cert " + plainFile, "--tls-cert and --tls-key go together"},
        {"--tls-key /dev/zero", "not a regular file"},
        {"--config /dev/zero", "not a regular file"},
        {"--config " + fifo, "not a regular file"},
        {"--config " + folder, "not a regular file"},
        {"--config " + hugeConfig, "larger than the limit"},
        {"--config " + dir.path() + "/missing.json", "cannot open"},
        {"--key /dev/zero", "not a regular file"},
        {"--store-key /dev/zero", "not a regular file"},
        {"--store-key " + fifo, "not a regular file"},
        {"--data " + plainFile, "not a folder"},
        {"--console-password-file " + noPassword, "holds no password on its first line"},
        {"--console-password-file /dev/zero", "not a regular file"},
        {"--hash-console-password", "no password on standard input"},
        {"--no-such-flag", ""},
    };
    for (const auto& c : cases) {
        const Outcome outcome = runCommandLine(dir, c.args);
        EXPECT_EQ(outcome.status, 2) << c.args << ": " << outcome.err;
        EXPECT_NE(outcome.err.find(c.says), std::string::npos) << c.args << ": " << outcome.err;
        EXPECT_EQ(outcome.out.find("listening on"), std::string::npos)
            << c.args << ": refused before listening";
    }
}

// --quiet silences the request lines, not the reason the server could not start.
TEST(CommandLineArgumentsTest, AQuietServerStillSaysWhyItCouldNotStart) {
    ServerOptions options;
    options.quiet = true;
    Server holder(options);
    ASSERT_TRUE(holder.start());
    ScratchDir dir;
    const Outcome outcome = runCommandLine(dir, "--quiet --port " + std::to_string(holder.port()));
    EXPECT_EQ(outcome.status, 1) << outcome.err;
    EXPECT_NE(outcome.err.find("cannot listen on 127.0.0.1:" + std::to_string(holder.port())),
              std::string::npos)
        << outcome.err;
}

}  // namespace
}  // namespace sandbox::testing
