/*
 * Looks up the SDK's texts and pictures by logical file name. Each logical name maps to an
 * encrypted file in the resource bundle, or to a plain copy of the same name in the app's
 * Documents folder, which wins when it exists. The language table is loaded into the shared
 * manager on the first text lookup, and the language code is picked once. Pictures are decrypted
 * from the bundle on first use, then written to Documents and read from there. JSON resources are
 * parsed afresh on each call.
 */
#include "sdk/ui/language_manager.h"

#include "platform/foundation/app_sandbox.h"
#include "platform/foundation/device_profile.h"
#include "platform/foundation/system_log.h"
#include "sdk/core/sdk_settings.h"
#include "sdk/ui/resource_decryptor.h"

#include <array>
#include <utility>

namespace corvane {

namespace {

// Logical name to stored file name for every resource the bundle carries. Lookups scan it in order
// and match the logical name exactly, case included; resourceFileTable exposes the same pairs.
constexpr std::array<std::pair<const char*, const char*>, 33> kResourceFiles = {{
    {"Qlkungbg.png", "c506e178f51dac62b764f7bc8bd25124.awb"},
    {"Qltongbg.png", "e1aee41b4a5f7d3e97bf85bf8e6d9743.awb"},
    {"Qlbangbg.png", "1848d03206fb06a422bfaac55617eb0b.awb"},
    {"Qlbackicon.png", "24b89402ea7aa9c1cc0851a7bb951e1f.awb"},
    {"Qliconclose.png", "445e81e16fc7cbb5fd41ca3615968d01.awb"},
    {"Qlicontime.png", "9d33263a00363b006439f5d06288895d.awb"},
    {"Qlicon-facebook.png", "4bb50fd2429727c0a9fbdfe10fe319b5.awb"},
    {"Qlentericon.png", "814335253c522831c867d4ab4c6278cd.awb"},
    {"Qlbgngicon.png", "d4cd4f1190f9900704c186e59d911ac6.awb"},
    {"Qliconqiehuan.png", "a4a0ac412652723e7ee3d35eefae66b7.awb"},
    {"Qliconserver.png", "641c43aaa263205b5602330e92d7008c.awb"},
    {"cafeicon.png", "431c639b029ae1d3ecfc79a5acd8b8cd.awb"},
    {"Qliconphone.png", "aafa3dce07ec18b0cf5d6d0bc7da0f21.awb"},
    {"Qliconemail.png", "59f7b3ba4bb9bb3fd97c1dc51b8096d0.awb"},
    {"Qliconiphone.png", "06552687fa698a8499f49cff363c6c63.awb"},
    {"Qlicongoogle.png", "ad8a0d81ce9305a17b99b5c34ad5efdd.awb"},
    {"youkeicon.png", "ac628064dd729f95be03adf77d3ae50c.awb"},
    {"LuLanguage.json", "56416bfb42171451cfc236944b3e282d.awb"},
    {"country-code.json", "08fe25a567daaa34e9027615bf2059c5.awb"},
    {"qiehuan.png", "d7cd48a65651570544005aa726a44231.awb"},
    {"mailIcon.png", "02c4ac056f1ba2bc8c77b7c5c91152e3.awb"},
    {"icon_time.png", "6dc7955b3f294b79b81381f22093984c.awb"},
    {"goBack.png", "3a55b70d3da8041019e1b8c0acfca5bc.awb"},
    {"FBIcon.png", "dde91515d3c91e6e34ce9391ace4bb1c.awb"},
    {"bindIcon.png", "c14db06ed3119d90fd3021d90bce2ccd.awb"},
    {"timeBgImg.png", "c7e09d0ee963ef224acae52bfced7815.awb"},
    {"closeImg.png", "97039436fda4f031fd345ccecb2f8df4.awb"},
    {"phoneIcon.png", "8de215b5f29cef8b54f52f4ea855b9f5.awb"},
    {"commuIcon.png", "fb43f404d013fe74112d9408a5c432e3.awb"},
    {"warnImg.png", "060faa4fc9df41b90e7a2393c5339eb4.awb"},
    {"googleIcon.png", "57cea7bf5e793e57d72a6ab7e0477fc7.awb"},
    {"comsterIcon.png", "e1605f5d5a1fd628f87b11a688052076.awb"},
    {"changeIcon.png", "8f111ca39856b3798e6d55ed1d007fdc.awb"},
}};

// Anything shorter cannot be a picture or a table; the bundle's readers treat it like a missing file.
constexpr std::size_t kShortestResource = 6;

// The Documents location used both as the JSON override and as the picture cache, e.g.
// "<Documents>/goBack.png".
std::string documentsFile(const std::string& name) {
    return platform::AppSandbox::documentsPath() + "/" + name;
}

// A linear scan over the table. Returns null for any name not listed, which makes every reader
// below report the resource as missing.
const char* storedFileName(const std::string& logicalName) {
    for (const auto& [logical, stored] : kResourceFiles) {
        if (logicalName == logical) {
            return stored;
        }
    }
    return nullptr;
}

// The decrypted content of a logical file in VeskelImage.bundle; empty when anything along the way fails.
platform::Bytes decryptedBundleFile(const std::string& logicalName) {
    // An unknown logical name stops here before the bundle is touched.
    const char* stored = storedFileName(logicalName);
    if (stored == nullptr) {
        return {};
    }
    const auto bundlePath = platform::Bundle::mainBundle()->pathForResource("VeskelImage", "bundle");
    if (!bundlePath) {
        return {};
    }
    // The stored name is joined to the bundle's path; the decrypted result is copied into a fresh
    // byte buffer.
    const auto file = platform::AppSandbox::readFile(*bundlePath + "/" + stored);
    if (!file) {
        return {};
    }
    // A failed decryption collapses to an empty buffer, which the callers' length check treats the
    // same as a missing file.
    return ui::decryptResourceFile(platform::Bytes(file->begin(), file->end()), settings::resourcePassword())
        .value_or(platform::Bytes{});
}

// JSON from UTF-8 bytes, a top-level fragment ("text", 12) allowed. Bytes that are not UTF-8 fail the parse.
std::optional<platform::Value> parseResourceJSON(std::string_view text) {
    return platform::parseJSON(text);
}

// A copy in Documents, under the reading rule of the app's own files (a damaged copy is moved aside).
uikit::ImageRef imageFromFile(const std::string& path) {
    // The file is read as text and then turned back into bytes for the image decoder; a failed
    // read yields null, not the empty image.
    auto content = platform::AppSandbox::readOwnFile(path).text();
    if (!content) {
        return nullptr;
    }
    return uikit::Image::withData(platform::Bytes(content->begin(), content->end()));
}

}  // namespace

// Heap-allocated and never deleted, so the instance survives static destruction; the
// function-local static makes the first construction happen exactly once.
LanguageManager& LanguageManager::shared() {
    static LanguageManager* manager = new LanguageManager();
    return *manager;
}

std::optional<std::string> LanguageManager::localizedText(std::string_view key) {
    LanguageManager& manager = shared();
    // An empty table is reloaded on every call, so a table that failed to load once is tried again
    // on the next lookup.
    if (!platform::hasEntries(manager.languageDatas)) {
        manager.languageDatas = getTextsWithOldName("LuLanguage.json").value_or(platform::Value());
    }
    // The language is chosen only while it is empty, so later changes to the system's preferred
    // languages have no effect on this process.
    if (manager.currntLanguage.empty()) {
        manager.currntLanguage = systemLanguageCode();
    }
    // Two-level lookup: table[language][key].
    const platform::Value& text =
        platform::field(platform::field(manager.languageDatas, manager.currntLanguage), key);
    // A missing entry, and also a non-string value such as a number or an object, gives absent
    // rather than a converted text.
    if (!text.is_string()) {
        return std::nullopt;
    }
    return text.get<std::string>();
}

std::string LanguageManager::systemLanguageCode() {
    const auto languages = platform::DeviceProfile::preferredLanguages();
    // An empty preference list falls through every test to "en".
    const std::string first = languages.empty() ? std::string() : languages.front();
    // Substring tests in order: "zh-Hans-CN" gives "zh-Hans", "zh-Hant-TW" gives "zh-Hant",
    // "ko-KR" gives "ko", "fr-FR" gives "en". Because Hans is tested first, it wins if both
    // substrings appear.
    if (first.find("Hans") != std::string::npos) {
        return "zh-Hans";
    }
    if (first.find("Hant") != std::string::npos) {
        return "zh-Hant";
    }
    if (first.find("ko") != std::string::npos) {
        return "ko";
    }
    return "en";
}

std::optional<platform::Value> LanguageManager::getTextsWithOldName(const std::string& name) {
    const std::string localCopy = documentsFile(name);
    // When a Documents copy exists it is final. If it cannot be read, the result is absent and the
    // bundle is not tried as a fallback.
    if (platform::AppSandbox::fileExists(localCopy)) {
        const auto text = platform::AppSandbox::readOwnFile(localCopy).text();
        if (!text) {
            return std::nullopt;
        }
        return parseResourceJSON(*text);
    }
    const platform::Bytes data = decryptedBundleFile(name);
    // The length check applies only to the bundle path; a Documents copy of any length goes
    // straight to the parser.
    if (data.size() < kShortestResource) {
        return std::nullopt;
    }
    return parseResourceJSON(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

std::optional<platform::Value> LanguageManager::countryCodeList() {
    const auto list = getTextsWithOldName("country-code.json");
    if (!list) {
        return std::nullopt;
    }
    // Only the "data" member is returned. A file without it, or with a non-array there, yields
    // absent, like an unreadable file.
    const platform::Value& data = platform::field(*list, "data");
    if (!data.is_array()) {
        return std::nullopt;
    }
    return data;
}

uikit::ImageRef LanguageManager::resourceImageNamed(const std::string& name) {
    const std::string cachePath = documentsFile(name);
    // A cached copy is used without decrypting. If it cannot be decoded, this call returns the
    // empty image and does not go back to the bundle.
    if (platform::AppSandbox::fileExists(cachePath)) {
        auto image = imageFromFile(cachePath);
        return image ? image : uikit::Image::empty();
    }
    const platform::Bytes data = decryptedBundleFile(name);
    if (data.size() < kShortestResource) {
        return uikit::Image::empty();
    }
    // The decrypted bytes are cached first, and the image is then read back from that cache rather
    // than decoded from memory. A failed write therefore shows nothing this time, even though the
    // bytes were in hand.
    const bool written = platform::AppSandbox::writeFileAtomically(
        cachePath, std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    auto image = written ? imageFromFile(cachePath) : nullptr;
    // Logs whether the write succeeded (1 or 0) together with the cache path.
    platform::systemLog("是否写入成功 " + std::to_string(written ? 1 : 0) + "====" + cachePath + "===");
    // A failed write leaves nothing to show this time; the next request decrypts again.
    return image ? image : uikit::Image::empty();
}

// Builds a new JSON object on each call; each of the 33 pairs becomes one key with its stored name
// as the value.
platform::Value LanguageManager::resourceFileTable() {
    platform::Value table = platform::Value::object();
    for (const auto& [logical, stored] : kResourceFiles) {
        table[logical] = stored;
    }
    return table;
}

}  // namespace corvane
