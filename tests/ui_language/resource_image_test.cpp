// Pictures: decrypted from the bundle on the first request, read from the Documents copy afterwards.
#include "language_fixture.h"
#include "sdk/ui/language_manager.h"

#include <filesystem>

namespace corvane::testing {
namespace {

using ResourceImages = LanguageTest;

// Counts only the cache-write log lines. Each starts with "是否写入成功", followed by 1 or 0 and the
// target path.
std::size_t writeLogLines(platform::CapturingLogSink& log) {
    std::size_t count = 0;
    for (const auto& line : log.lines()) {
        count += line.starts_with("是否写入成功") ? 1 : 0;
    }
    return count;
}

TEST_F(ResourceImages, FirstRequestDecryptsIntoDocumentsAndTheSecondReadsTheCopy) {
    const std::string cachePath = documentsFile("Qlkungbg.png");
    // The first request decrypts from the bundle, writes the result to Documents and logs one
    // write line holding 1 and the cache path.
    const auto first = LanguageManager::resourceImageNamed("Qlkungbg.png");
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isPNG());
    EXPECT_EQ(first->pixelWidth(), 640);
    EXPECT_EQ(first->pixelHeight(), 640);
    EXPECT_EQ(log().lines(), std::vector<std::string>{"是否写入成功 1====" + cachePath + "==="});
    const auto cached = platform::AppSandbox::readFile(cachePath);
    ASSERT_TRUE(cached);
    // The cached file holds exactly the bytes of the returned picture.
    EXPECT_EQ(platform::Bytes(cached->begin(), cached->end()), first->data());

    // With the bundle gone, only the Documents copy can answer.
    useOwnBundle({});
    // With the bundle replaced by an empty one, this answer can only come from the Documents copy.
    const auto second = LanguageManager::resourceImageNamed("Qlkungbg.png");
    ASSERT_TRUE(second);
    EXPECT_EQ(second->data(), first->data());
    EXPECT_EQ(writeLogLines(log()), 1u) << "the second request must not decrypt again";

    // Deleting the copy makes the next request decrypt again.
    platform::AppSandbox::removeItem(cachePath);
    // With both the copy and the bundle file gone, the result is an empty image, not null.
    EXPECT_TRUE(LanguageManager::resourceImageNamed("Qlkungbg.png")->isEmpty()) << "nothing left to decrypt";
}

TEST_F(ResourceImages, EveryPanelPictureLoads) {
    const platform::Value table = LanguageManager::resourceFileTable();
    for (const auto& [name, stored] : table.items()) {
        // Only the table's .png names are pictures. Each must decode as PNG and leave a copy in
        // Documents.
        if (!name.ends_with(".png")) {
            continue;
        }
        const auto image = LanguageManager::resourceImageNamed(name);
        ASSERT_TRUE(image) << name;
        EXPECT_TRUE(image->isPNG()) << name;
        EXPECT_TRUE(platform::AppSandbox::fileExists(documentsFile(name))) << name;
    }
    // Each of the 31 pictures was decrypted once in this test, and each decrypt logs one write
    // line.
    EXPECT_EQ(writeLogLines(log()), 31u);
}

TEST_F(ResourceImages, NamesOutsideTheTableAndMissingFilesGiveTheEmptyImage) {
    const auto unknown = LanguageManager::resourceImageNamed("Qlunknown.png");
    ASSERT_TRUE(unknown) << "an empty image, not nothing";
    EXPECT_TRUE(unknown->isEmpty());

    // This bundle holds only the default background's stored file, sealed around five bytes.
    useOwnBundle({{kDefaultBackgroundFile, packed("12345")}});
    // The stored file for Qltongbg.png is absent from this bundle.
    const auto missing = LanguageManager::resourceImageNamed("Qltongbg.png");
    const auto tooShort = LanguageManager::resourceImageNamed("Qlkungbg.png");
    ASSERT_TRUE(missing && tooShort);
    EXPECT_TRUE(missing->isEmpty());
    EXPECT_TRUE(tooShort->isEmpty());
    // Content too short to count as a file is never written to Documents.
    EXPECT_FALSE(platform::AppSandbox::fileExists(documentsFile("Qlkungbg.png")));
    EXPECT_TRUE(log().lines().empty()) << "nothing is logged beyond the write line";
}

TEST_F(ResourceImages, SixBytesAreWrittenButAreNoPicture) {
    // Six bytes pass the reader and are written and logged, but they do not decode as a picture.
    useOwnBundle({{kDefaultBackgroundFile, packed("123456")}});
    const auto image = LanguageManager::resourceImageNamed("Qlkungbg.png");
    ASSERT_TRUE(image) << "never null, even when the copy is not a picture";
    EXPECT_TRUE(image->isEmpty());
    // The copy keeps the decrypted bytes as they are, even though they are no image.
    EXPECT_EQ(platform::AppSandbox::readFile(documentsFile("Qlkungbg.png")), "123456");
    EXPECT_EQ(writeLogLines(log()), 1u);
}

TEST_F(ResourceImages, FailedCacheWriteIsLoggedAndTheNextRequestDecryptsAgain) {
    // Documents as a plain file: no write below it can succeed, whoever runs the test.
    const std::string documents = platform::AppSandbox::documentsPath();
    // Documents is replaced by a plain file, so the cache write below must fail.
    std::filesystem::remove_all(documents);
    ASSERT_TRUE(platform::AppSandbox::writeFileAtomically(documents, "not a folder"));

    const auto failed = LanguageManager::resourceImageNamed("Qliconclose.png");
    ASSERT_TRUE(failed);
    EXPECT_TRUE(failed->isEmpty());
    // A failed write logs 0 with the path the copy would have had.
    EXPECT_EQ(log().lines(),
              std::vector<std::string>{"是否写入成功 0====" + documents + "/Qliconclose.png==="});

    // Restoring the folder lets the retry succeed. The failed write left no copy, so the retry
    // decrypts again and logs a second write line.
    std::filesystem::remove(documents);
    std::filesystem::create_directory(documents);
    const auto retried = LanguageManager::resourceImageNamed("Qliconclose.png");
    ASSERT_TRUE(retried);
    EXPECT_TRUE(retried->isPNG());
    EXPECT_EQ(writeLogLines(log()), 2u);
}

}  // namespace
}  // namespace corvane::testing
