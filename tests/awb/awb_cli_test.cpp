// corvane-awb as the resource build and developers run it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tools/awb/awb_container.h"

namespace {

namespace fs = std::filesystem;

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

    int run(const std::string& args, const std::string& env = "") {
        const std::string command = env + " " + CORVANE_AWB_EXE + " " + args + " 2>" + (dir_ / "stderr").string();
        return std::system(command.c_str());
    }
    static void write(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }
    static std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    fs::path path(const char* name) const { return dir_ / name; }

    fs::path dir_;
};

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

TEST_F(AwbCli, TakesThePasswordFromAFileOrTheEnvironment) {
    write(path("plain.bin"), "secret pictures");
    write(path("password"), "studio-pass\n");
    ASSERT_EQ(run("pack " + path("plain.bin").string() + " " + path("a.awb").string() + " --password-file " +
                  path("password").string()),
              0);
    EXPECT_NE(run("unpack " + path("a.awb").string() + " " + path("x.bin").string()), 0);
    EXPECT_FALSE(fs::exists(path("x.bin"))) << "a refused file must leave no output";
    EXPECT_NE(read(path("stderr")).find("HMAC"), std::string::npos);
    ASSERT_EQ(run("unpack " + path("a.awb").string() + " " + path("y.bin").string(),
                  "CORVANE_AWB_PASSWORD=studio-pass"),
              0);
    EXPECT_EQ(read(path("y.bin")), "secret pictures");
}

TEST_F(AwbCli, RejectsBadUsageAndMissingInput) {
    EXPECT_NE(run("pack"), 0);
    EXPECT_NE(run("seal a b"), 0);
    EXPECT_NE(run("pack " + path("missing").string() + " " + path("out.awb").string()), 0);
    EXPECT_FALSE(fs::exists(path("out.awb")));
}

}  // namespace
