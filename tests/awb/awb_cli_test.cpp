// corvane-awb as the resource build and developers run it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tools/awb/awb_container.h"

namespace {

namespace fs = std::filesystem;

// Each test gets a fresh directory under the system temp folder, named from the run's random seed
// and the test name, emptied before the test and removed after it.
class AwbCli : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("awb-cli-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // env goes before the program as shell text, so "CORVANE_AWB_PASSWORD=studio-pass" sets a
    // variable for this one command and "timeout 30" becomes the program that runs the tool. The
    // tool's stderr always lands in dir_/stderr, which each run overwrites. The result is
    // std::system's wait status, which is 0 only when the tool exited with 0.
    int run(const std::string& args, const std::string& env = "") {
        const std::string command =
            env + " " + CORVANE_AWB_EXE + " " + args + " 2>" + (dir_ / "stderr").string();
        return std::system(command.c_str());
    }
    // std::ofstream truncates, so a second write replaces the file instead of appending to it.
    static void write(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }
    static std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    fs::path path(const char* name) const { return dir_ / name; }

    fs::path dir_;
};

// With no password option the tool packs with "407", which the open below must accept; the UTF-8
// key checks that non-ASCII bytes come back unchanged.
TEST_F(AwbCli, PacksWithTheDefaultPasswordAndUnpacksAgain) {
    write(path("plain.json"), R"({"en":{"提示":"Notice"}})");
    ASSERT_EQ(run("pack " + path("plain.json").string() + " " + path("out/file.awb").string()), 0);
    const std::string packed = read(path("out/file.awb"));
    auto opened = corvane::awb::open(
        std::span(reinterpret_cast<const std::uint8_t*>(packed.data()), packed.size()), "407");
    ASSERT_TRUE(opened);
    EXPECT_EQ(std::string(opened->begin(), opened->end()), R"({"en":{"提示":"Notice"}})");

    ASSERT_EQ(run("unpack " + path("out/file.awb").string() + " " + path("back.json").string()), 0);
    EXPECT_EQ(read(path("back.json")), read(path("plain.json")));
}

// The file holds "studio-pass\n" and the environment holds "studio-pass", yet the second unpack
// succeeds, so the password file's trailing newline is not part of the password.
TEST_F(AwbCli, TakesThePasswordFromAFileOrTheEnvironment) {
    write(path("plain.bin"), "secret pictures");
    write(path("password"), "studio-pass\n");
    ASSERT_EQ(run("pack " + path("plain.bin").string() + " " + path("a.awb").string() + " --password-file " +
                  path("password").string()),
              0);
    // Unpacking without a password uses the default, which fails the HMAC check; no output may
    // appear and stderr must name HMAC.
    EXPECT_NE(run("unpack " + path("a.awb").string() + " " + path("x.bin").string()), 0);
    EXPECT_FALSE(fs::exists(path("x.bin"))) << "a refused file must leave no output";
    EXPECT_NE(read(path("stderr")).find("HMAC"), std::string::npos);
    ASSERT_EQ(run("unpack " + path("a.awb").string() + " " + path("y.bin").string(),
                  "CORVANE_AWB_PASSWORD=studio-pass"),
              0);
    EXPECT_EQ(read(path("y.bin")), "secret pictures");
}

// Too few arguments, an unknown command and a missing input each exit non-zero, and nothing is
// written.
TEST_F(AwbCli, RejectsBadUsageAndMissingInput) {
    EXPECT_NE(run("pack"), 0);
    EXPECT_NE(run("seal a b"), 0);
    EXPECT_NE(run("pack " + path("missing").string() + " " + path("out.awb").string()), 0);
    EXPECT_FALSE(fs::exists(path("out.awb")));
}

// Inputs that are not a resource file: each is refused with a reason (exit status 2, a bad argument), at
// once, and leaves no output. `timeout` turns a read that never ends into a failure instead of a hung suite.
TEST_F(AwbCli, RefusesInputsThatAreNotRegularFilesOrTooLarge) {
    fs::create_directories(path("a-folder"));
    {
        std::ofstream(path("huge.awb")).put('x');
        // (64u << 20) + 1 is 67,108,865 bytes, one byte past 64 MiB.
        fs::resize_file(path("huge.awb"), (64u << 20) + 1);  // sparse: takes no disk
    }
    const struct {
        std::string input;
        const char* reason;
    } cases[] = {
        {path("a-folder").string(), "not a regular file"},
        {"/dev/zero", "not a regular file"},
        {path("huge.awb").string(), "larger than the limit"},
    };
    // Both commands get each input. Since out.bin is shared, any output left behind would also
    // fail the later rounds.
    for (const auto& c : cases) {
        for (const char* command : {"unpack", "pack"}) {
            const int status =
                run(std::string(command) + " " + c.input + " " + path("out.bin").string(), "timeout 30");
            // WIFEXITED is false only if the tool died from a signal. A run that timeout stops
            // exits with 124 instead, so a hang fails on the status check.
            ASSERT_TRUE(WIFEXITED(status)) << command << " " << c.input;
            EXPECT_EQ(WEXITSTATUS(status), 2) << command << " " << c.input << ": " << read(path("stderr"));
            EXPECT_NE(read(path("stderr")).find(c.reason), std::string::npos) << read(path("stderr"));
            EXPECT_FALSE(fs::exists(path("out.bin")));
        }
    }
}

// Password files that are not a small regular file: refused at once with the reason and exit status 2, never
// read without end (a device) nor waited on (a FIFO nobody writes).
TEST_F(AwbCli, RefusesPasswordFilesThatAreNotSmallRegularFiles) {
    write(path("plain.bin"), "pictures");
    // A FIFO with no writer would block an open for reading forever; the 30-second timeout bounds
    // that.
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    fs::create_directories(path("a-folder"));
    {
        std::ofstream(path("big")).put('x');
        // 1u << 20 is 1,048,576 bytes, which the tool must report as over its password file limit.
        fs::resize_file(path("big"), 1u << 20);
    }
    write(path("empty"), "");
    const struct {
        std::string file;
        const char* reason;
    } cases[] = {
        {"/dev/zero", "not a regular file"},
        {path("fifo").string(), "not a regular file"},
        {path("a-folder").string(), "not a regular file"},
        {path("big").string(), "larger than the limit"},
        {path("empty").string(), "empty"},
        {path("missing").string(), "cannot read"},
    };
    for (const auto& c : cases) {
        const int status = run("pack " + path("plain.bin").string() + " " + path("out.awb").string() +
                                   " --password-file " + c.file,
                               "timeout 30");
        ASSERT_TRUE(WIFEXITED(status)) << c.file;
        EXPECT_EQ(WEXITSTATUS(status), 2) << c.file << ": " << read(path("stderr"));
        EXPECT_NE(read(path("stderr")).find(c.reason), std::string::npos)
            << c.file << ": " << read(path("stderr"));
        EXPECT_FALSE(fs::exists(path("out.awb"))) << c.file;
    }
}

// The output is written through `<output>.partial`, created afresh: a link planted at that name is removed,
// not followed (its target keeps its content), and an output path that is not a regular file is refused
// instead of being replaced by one.
TEST_F(AwbCli, WritesItsOutputWithoutFollowingLinksOrReplacingSpecialFiles) {
    write(path("plain.bin"), "pictures");
    write(path("victim"), "precious");
    // The link planted at the partial name points at victim, so writing through it would overwrite
    // victim's content.
    fs::create_symlink(path("victim"), path("out.awb.partial"));
    ASSERT_EQ(run("pack " + path("plain.bin").string() + " " + path("out.awb").string()), 0)
        << read(path("stderr"));
    EXPECT_EQ(read(path("victim")), "precious");
    // symlink_status does not follow links, so this fails while the planted link or any file is
    // left at the partial name.
    EXPECT_FALSE(fs::exists(fs::symlink_status(path("out.awb.partial"))));
    // out.awb itself must be a plain file, not the planted link renamed into place.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path("out.awb"))));
    ASSERT_EQ(run("unpack " + path("out.awb").string() + " " + path("back.bin").string()), 0);
    EXPECT_EQ(read(path("back.bin")), "pictures");

    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    fs::create_directories(path("a-folder"));
    // A FIFO and a directory given as output are each refused with status 2 and left as they were.
    for (const fs::path& output : {path("fifo"), path("a-folder")}) {
        const int status = run("pack " + path("plain.bin").string() + " " + output.string(), "timeout 30");
        ASSERT_TRUE(WIFEXITED(status)) << output;
        EXPECT_EQ(WEXITSTATUS(status), 2) << output << ": " << read(path("stderr"));
        EXPECT_NE(read(path("stderr")).find("not a regular file"), std::string::npos) << read(path("stderr"));
    }
    EXPECT_TRUE(fs::is_fifo(path("fifo"))) << "the FIFO is still a FIFO";
    EXPECT_TRUE(fs::is_directory(path("a-folder")));
}

}  // namespace
