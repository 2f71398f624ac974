#include "platform/foundation/app_sandbox.h"

#include "platform/foundation/property_list.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

namespace fs = std::filesystem;

namespace platform {

namespace {

std::mutex& pathsMutex() {
    static std::mutex mutex;
    return mutex;
}

std::string& homeSetting() {
    static std::string home;
    return home;
}

std::string& mainBundleSetting() {
    static std::string path;
    return path;
}

std::shared_ptr<Bundle>& mainBundleCache() {
    static std::shared_ptr<Bundle> bundle;
    return bundle;
}

std::string executableFolder() {
    std::error_code ec;
    auto exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string(".") : exe.parent_path().string();
}

// The default home: $CORVANE_HOME, else a per-user data folder named after the app's bundle identifier.
std::string defaultHome() {
    if (const char* env = std::getenv("CORVANE_HOME"); env && *env) return env;
    std::string base;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
        base = xdg;
    } else if (const char* user = std::getenv("HOME"); user && *user) {
        base = std::string(user) + "/.local/share";
    } else {
        base = "/tmp";
    }
    auto id = nonEmptyText(Bundle::mainBundle()->objectForInfoDictionaryKey("CFBundleIdentifier"));
    return base + "/corvane/" + id.value_or("app");
}

void createStandardFolders(const std::string& home) {
    AppSandbox::createDirectory(home + "/Documents");
    AppSandbox::createDirectory(home + "/Library/Preferences");
}

}  // namespace

std::string AppSandbox::home() {
    {
        std::lock_guard lock(pathsMutex());
        if (!homeSetting().empty()) return homeSetting();
    }
    std::string home = defaultHome();
    std::lock_guard lock(pathsMutex());
    if (homeSetting().empty()) {
        homeSetting() = home;
        createStandardFolders(home);
    }
    return homeSetting();
}

std::string AppSandbox::documentsPath() {
    return home() + "/Documents";
}
std::string AppSandbox::libraryPath() {
    return home() + "/Library";
}

void AppSandbox::setHome(const std::string& path) {
    std::lock_guard lock(pathsMutex());
    homeSetting() = path;
    createStandardFolders(path);
}

bool AppSandbox::createDirectory(const std::string& path) {
    std::error_code ec;
    fs::create_directories(path, ec);
    return fs::is_directory(path, ec);
}

bool AppSandbox::fileExists(const std::string& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

bool AppSandbox::isDirectory(const std::string& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

std::optional<std::string> AppSandbox::readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream content;
    content << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return content.str();
}

bool AppSandbox::writeFileAtomically(const std::string& path, std::string_view content, unsigned mode) {
    std::string temporary = path + ".tmp." + std::to_string(getpid());
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) return false;
    const char* data = content.data();
    std::size_t left = content.size();
    bool ok = true;
    while (left > 0) {
        ssize_t written = ::write(fd, data, left);
        if (written <= 0) {
            ok = false;
            break;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    ok = ok && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (!ok || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

bool AppSandbox::removeItem(const std::string& path) {
    std::error_code ec;
    return fs::remove_all(path, ec) > 0 && !ec;
}

// ---- bundles ----

Bundle::Bundle(std::string path) : path_(std::move(path)) {}

std::shared_ptr<Bundle> Bundle::mainBundle() {
    std::lock_guard lock(pathsMutex());
    if (!mainBundleCache()) {
        std::string path = mainBundleSetting().empty() ? executableFolder() : mainBundleSetting();
        mainBundleCache() = std::make_shared<Bundle>(path);
    }
    return mainBundleCache();
}

void Bundle::setMainBundlePath(const std::string& path) {
    std::lock_guard lock(pathsMutex());
    mainBundleSetting() = path;
    mainBundleCache().reset();
}

std::shared_ptr<Bundle> Bundle::atPath(const std::string& path) {
    if (!AppSandbox::isDirectory(path)) return nullptr;
    return std::make_shared<Bundle>(path);
}

const Value& Bundle::infoDictionary() const {
    if (!info_) {
        auto parsed = readPropertyListFile(path_ + "/Info.plist");
        info_ = (parsed && parsed->is_object()) ? *parsed : Value::object();
    }
    return *info_;
}

const Value& Bundle::objectForInfoDictionaryKey(const std::string& key) const {
    return field(infoDictionary(), key);
}

std::optional<std::string> Bundle::pathForResource(const std::string& name, const std::string& type) const {
    if (name.empty() || name.find("..") != std::string::npos) return std::nullopt;
    std::string path = path_ + "/" + name + (type.empty() ? "" : "." + type);
    if (!AppSandbox::fileExists(path)) return std::nullopt;
    return path;
}

std::string Bundle::principalClassName() const {
    return nonEmptyText(objectForInfoDictionaryKey("NSPrincipalClass")).value_or("");
}

namespace {

std::optional<std::string> executablePath(const Bundle& bundle) {
    auto name = nonEmptyText(bundle.objectForInfoDictionaryKey("CFBundleExecutable"));
    if (!name || name->find('/') != std::string::npos) return std::nullopt;
    return bundle.bundlePath() + "/" + *name;
}

}  // namespace

bool Bundle::isLoaded() const {
    auto path = executablePath(*this);
    if (!path) return false;
    void* handle = dlopen(path->c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) return false;
    dlclose(handle);
    return true;
}

bool Bundle::load() {
    if (handle_ != nullptr) return true;
    auto path = executablePath(*this);
    if (!path) return false;
    handle_ = dlopen(path->c_str(), RTLD_NOW | RTLD_GLOBAL);
    return handle_ != nullptr;
}

}  // namespace platform
