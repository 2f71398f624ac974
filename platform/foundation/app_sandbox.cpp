/*
 * Keeps the home folder and the main bundle path as settings that are filled on first use, guarded
 * by one shared mutex, and builds the file rules on top of them. A read goes through
 * readRegularFile, which inspects the path with stat or lstat, opens it without blocking, and
 * passes the descriptor to readDescriptor, which checks the file again and caps its size. readFile
 * only logs a refused file, while readOwnFile also moves it aside. Writes either replace a file
 * through a per-process temporary name and a rename, or append after moving aside anything that is
 * not a regular file within the limit. Bundles parse their Info.plist once and load their
 * executable with dlopen.
 */
#include "platform/foundation/app_sandbox.h"

#include "platform/foundation/property_list.h"
#include "platform/foundation/system_log.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace fs = std::filesystem;

namespace platform {

namespace {

// One mutex guards the home setting, the main bundle setting and the cached main bundle.
// Function-local statics make each of them exist on first call, whatever the static initialization
// order.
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
    // When the link to the running executable cannot be read, the current folder "." becomes the
    // default bundle path.
    auto exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string(".") : exe.parent_path().string();
}

// The default home: $CORVANE_HOME, else a per-user data folder named after the app's bundle identifier.
std::string defaultHome() {
    // A variable that is set but empty counts as unset, for CORVANE_HOME, XDG_DATA_HOME and HOME
    // alike. Example: with XDG_DATA_HOME unset, HOME=/home/u and identifier com.x.demo, the result
    // is /home/u/.local/share/corvane/com.x.demo.
    if (const char* env = std::getenv("CORVANE_HOME"); env && *env) return env;
    std::string base;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
        base = xdg;
    } else if (const char* user = std::getenv("HOME"); user && *user) {
        base = std::string(user) + "/.local/share";
    } else {
        base = "/tmp";
    }
    // Bundle::mainBundle takes pathsMutex, so this must run outside home()'s lock. Without an
    // identifier the folder is named "app".
    auto id = nonEmptyText(Bundle::mainBundle()->objectForInfoDictionaryKey("CFBundleIdentifier"));
    return base + "/corvane/" + id.value_or("app");
}

// create_directories makes Library on the way to Library/Preferences. Neither result is looked at.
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
    // Runs unlocked because defaultHome takes the same mutex through Bundle::mainBundle.
    std::string home = defaultHome();
    std::lock_guard lock(pathsMutex());
    // Another caller or setHome may have filled the setting meanwhile. That value wins, this one
    // is dropped, and only the thread that fills the setting creates the folders.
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

// Replaces a home already chosen. Paths handed out earlier still name the old folder.
void AppSandbox::setHome(const std::string& path) {
    std::lock_guard lock(pathsMutex());
    homeSetting() = path;
    createStandardFolders(path);
}

// Errors stay in ec, and the answer comes from the check afterwards, so a folder that already
// existed also gives true.
bool AppSandbox::createDirectory(const std::string& path) {
    std::error_code ec;
    fs::create_directories(path, ec);
    return fs::is_directory(path, ec);
}

// Any error while checking reads as false, the same as absence.
bool AppSandbox::fileExists(const std::string& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

bool AppSandbox::isDirectory(const std::string& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

namespace {

// Pairs the caller's FileRead with a reason that is used only for log lines and moveAside.
struct ReadOutcome {
    FileRead result;
    std::string reason;  // why a file is damaged or unreadable
};

// A refused file always carries empty content.
ReadOutcome damaged(std::string reason) {
    return {{FileReadStatus::Damaged, {}}, std::move(reason)};
}

ReadOutcome unreadable(int error) {
    return {{FileReadStatus::Unreadable, {}}, std::error_code(error, std::generic_category()).message()};
}

// With kMaxFileBytes (16 << 20) this reads "larger than 16777216 bytes".
std::string overLimit(std::size_t maxBytes) {
    return "larger than " + std::to_string(maxBytes) + " bytes";
}

// Reads the open descriptor of a regular file, never past the limit.
ReadOutcome readDescriptor(int fd, std::size_t maxBytes) {
    // fstat on the open descriptor checks the very file that will be read, so a path swapped after
    // readRegularFile's look must still be a regular file within the limit.
    struct stat info {};
    if (::fstat(fd, &info) != 0) return unreadable(errno);
    if (!S_ISREG(info.st_mode)) return damaged("not a regular file");
    if (static_cast<std::uintmax_t>(info.st_size) > maxBytes) return damaged(overLimit(maxBytes));
    ReadOutcome outcome;
    std::string& content = outcome.result.content;
    // st_size is already known to be at most maxBytes.
    content.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[64 * 1024];
    for (;;) {
        // One byte more than the limit allows tells a file that grew past it.
        const std::size_t room = maxBytes + 1 - content.size();
        // Each read asks for at most the 64 KiB buffer or the room left. Example: with maxBytes 10
        // and 10 bytes held, room is 1, so a single extra byte shows growth and the size check
        // below refuses the file.
        const ssize_t got = ::read(fd, buffer, std::min(sizeof buffer, room));
        // A read interrupted by a signal is retried rather than reported.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return unreadable(errno);
        // End of file. Status becomes Read only here, so every earlier return keeps the default
        // status of its own outcome.
        if (got == 0) break;
        content.append(buffer, static_cast<std::size_t>(got));
        if (content.size() > maxBytes) return damaged(overLimit(maxBytes));
    }
    outcome.result.status = FileReadStatus::Read;
    return outcome;
}

// The reading rule. `followLinks` is false for the app's own files, where a link is never the app's.
ReadOutcome readRegularFile(const std::string& path, std::size_t maxBytes, bool followLinks) {
    // Looked at before it is opened, so that opening it cannot have an effect of its own (a device).
    struct stat info {};
    // With followLinks the link's target is inspected. Without it, lstat sees the link itself, so
    // the S_ISLNK check below can fire only in that case.
    const int looked = followLinks ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info);
    if (looked != 0) {
        // ENOTDIR covers a parent that is not a folder. Both report Missing, with no reason and no
        // log.
        if (errno == ENOENT || errno == ENOTDIR) return {{FileReadStatus::Missing, {}}, {}};
        return unreadable(errno);
    }
    if (S_ISLNK(info.st_mode)) return damaged("a symbolic link");
    if (!S_ISREG(info.st_mode)) return damaged("not a regular file");
    // O_NONBLOCK keeps open from waiting on a FIFO swapped in after the look. O_NOCTTY keeps a
    // terminal from becoming the controlling one. O_NOFOLLOW makes a link that appeared since
    // lstat fail with ELOOP.
    const int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (followLinks ? 0 : O_NOFOLLOW);
    int fd = -1;
    // open is retried while a signal interrupts it.
    do {
        fd = ::open(path.c_str(), flags);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        // Replaced between the look and the open.
        if (errno == ENOENT || errno == ENOTDIR) return {{FileReadStatus::Missing, {}}, {}};
        if (errno == ELOOP && !followLinks) return damaged("a symbolic link");
        return unreadable(errno);
    }
    // The descriptor is closed whatever readDescriptor answered.
    ReadOutcome outcome = readDescriptor(fd, maxBytes);
    ::close(fd);
    return outcome;
}

// A free name beside the path for a damaged file: "<path>.damaged-<time>", numbered when taken.
std::string asideName(const std::string& path) {
    // At time T the names tried are path.damaged-T, then path.damaged-T-2, -T-3 and so on while
    // lstat finds each one taken. The numbering stops at -999.
    const std::string base = path + ".damaged-" + std::to_string(std::time(nullptr));
    std::string name = base;
    struct stat info {};
    for (int n = 2; ::lstat(name.c_str(), &info) == 0 && n < 1000; ++n) name = base + "-" + std::to_string(n);
    return name;
}

}  // namespace

// Links are followed. Missing is silent, Damaged and Unreadable are logged, and every status but
// Read comes back as nullopt, so callers cannot tell them apart.
std::optional<std::string> AppSandbox::readFile(const std::string& path, std::size_t maxBytes) {
    ReadOutcome outcome = readRegularFile(path, maxBytes, true);
    const FileReadStatus status = outcome.result.status;
    if (status == FileReadStatus::Damaged || status == FileReadStatus::Unreadable) {
        systemLog("File not read: " + path + " (" + outcome.reason + ")");
    }
    return outcome.result.text();
}

// Links are not followed. A damaged file is renamed away, so the next read finds the path Missing,
// while this call still answers Damaged with empty content.
FileRead AppSandbox::readOwnFile(const std::string& path, std::size_t maxBytes) {
    ReadOutcome outcome = readRegularFile(path, maxBytes, false);
    switch (outcome.result.status) {
        case FileReadStatus::Damaged:
            moveAside(path, outcome.reason);
            break;
        case FileReadStatus::Unreadable:
            // Perhaps only for now (no descriptors left, say): left in place for the next read.
            systemLog("File not read: " + path + " (" + outcome.reason + ")");
            break;
        case FileReadStatus::Read:
        case FileReadStatus::Missing:
            break;
    }
    return std::move(outcome.result);
}

// rename is used, so the file keeps its content and stays in the same folder.
std::string AppSandbox::moveAside(const std::string& path, const std::string& reason) {
    const std::string aside = asideName(path);
    if (::rename(path.c_str(), aside.c_str()) != 0) {
        const int error = errno;
        // The path vanished after it was judged damaged. Nothing is logged and the answer is
        // empty.
        if (error == ENOENT) return "";
        const std::string why = std::error_code(error, std::generic_category()).message();
        systemLog("Damaged file could not be moved aside: " + path + " (" + reason + ", " + why + ")");
        return "";
    }
    systemLog("Damaged file moved aside: " + path + " (" + reason + ") -> " + aside);
    return aside;
}

// A failed lstat (nothing there) and a regular file both answer false. Anything else, a link
// included and never followed, is moved aside with a reason that matches its kind.
bool AppSandbox::moveAsideUnlessRegular(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode)) return false;
    return !moveAside(path, S_ISLNK(info.st_mode) ? "a symbolic link" : "not a regular file").empty();
}

bool AppSandbox::writeFileAtomically(const std::string& path, std::string_view content, unsigned mode) {
    if (content.size() > kMaxFileBytes) {
        systemLog("File not written: " + path + " (" + overLimit(kMaxFileBytes) + ")");
        return false;
    }
    // The process id keeps writers in different processes from sharing one temporary file.
    std::string temporary = path + ".tmp." + std::to_string(getpid());
    // Never through a link left at the temporary name, and never waiting on a FIFO there.
    int fd =
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, mode);
    // A failed open leaves nothing to clean up and answers false without a log line.
    if (fd < 0) return false;
    const char* data = content.data();
    std::size_t left = content.size();
    bool ok = true;
    // write may store fewer bytes than asked, so the loop advances until all are written. An error
    // or a zero-length write stops it.
    while (left > 0) {
        ssize_t written = ::write(fd, data, left);
        if (written <= 0) {
            ok = false;
            break;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    // fsync comes after the last byte so the data is on disk before the rename makes it visible.
    // close is first in the next expression, so it runs even when ok is already false.
    ok = ok && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    // On any failure the temporary file is removed and the previous file at path is left as it
    // was.
    if (!ok || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

bool AppSandbox::appendToOwnFile(const std::string& path, std::string_view text, unsigned mode) {
    // Text over the limit is refused before the file is touched, without a log line.
    if (text.size() > kMaxFileBytes) return false;
    // A second attempt after moving aside what stood in the way.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Created with mode when missing. O_APPEND places the write at the file's current end.
        const int fd =
            ::open(path.c_str(),
                   O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK, mode);
        if (fd < 0) {
            // A link (ELOOP), a FIFO nobody reads (ENXIO), a folder (EISDIR).
            if (errno != ELOOP && errno != ENXIO && errno != EISDIR) return false;
            // Whatever blocked the open is moved aside and the loop tries once more. A second
            // failure of the same kind ends the loop with false.
            moveAsideUnlessRegular(path);
            continue;
        }
        struct stat info {};
        std::string damage;
        if (::fstat(fd, &info) != 0) {
            ::close(fd);
            return false;
        }
        // Catches what open accepted but is not a regular file, such as a device or a FIFO that
        // has a reader.
        if (!S_ISREG(info.st_mode)) {
            damage = "not a regular file";
        } else if (static_cast<std::uintmax_t>(info.st_size) + text.size() > kMaxFileBytes) {
            damage = overLimit(kMaxFileBytes);
        }
        if (!damage.empty()) {
            ::close(fd);
            moveAside(path, damage);
            continue;
        }
        const char* data = text.data();
        std::size_t left = text.size();
        bool ok = true;
        while (left > 0) {
            const ssize_t written = ::write(fd, data, left);
            // Interrupted writes are retried, and a short write continues with the rest.
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) {
                ok = false;
                break;
            }
            data += written;
            left -= static_cast<std::size_t>(written);
        }
        ok = (::close(fd) == 0) && ok;
        return ok;
    }
    return false;
}

// remove_all also deletes a folder's contents. A path already missing removes nothing and gives
// false.
bool AppSandbox::removeItem(const std::string& path) {
    std::error_code ec;
    return fs::remove_all(path, ec) > 0 && !ec;
}

// ---- bundles ----

Bundle::Bundle(std::string path) : path_(std::move(path)) {}

// Built once, from the setting or else the executable's folder. Later calls share this object,
// with its cached Info.plist and loaded handle, until setMainBundlePath drops it.
std::shared_ptr<Bundle> Bundle::mainBundle() {
    std::lock_guard lock(pathsMutex());
    if (!mainBundleCache()) {
        std::string path = mainBundleSetting().empty() ? executableFolder() : mainBundleSetting();
        mainBundleCache() = std::make_shared<Bundle>(path);
    }
    return mainBundleCache();
}

// Only drops the cache. Holders of the earlier shared_ptr keep the old bundle, and the next
// mainBundle call builds one at the new path.
void Bundle::setMainBundlePath(const std::string& path) {
    std::lock_guard lock(pathsMutex());
    mainBundleSetting() = path;
    mainBundleCache().reset();
}

std::shared_ptr<Bundle> Bundle::atPath(const std::string& path) {
    // No Info.plist is required. Without one the info dictionary is empty.
    if (!AppSandbox::isDirectory(path)) return nullptr;
    return std::make_shared<Bundle>(path);
}

const Value& Bundle::infoDictionary() const {
    // Parsed on first call and kept in the mutable info_. A missing file, a failed parse or a top
    // level that is not a dictionary leaves an empty dictionary, which is cached too, so this
    // object never sees later edits to the file.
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
    // An empty name, or one containing ".." anywhere, answers absent without touching the file
    // system. An empty type appends no extension: ("icon", "png") gives <bundle>/icon.png.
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
    // A name with a slash is refused, so the executable is looked for only directly inside the
    // bundle folder.
    if (!name || name->find('/') != std::string::npos) return std::nullopt;
    return bundle.bundlePath() + "/" + *name;
}

}  // namespace

bool Bundle::isLoaded() const {
    auto path = executablePath(*this);
    if (!path) return false;
    // RTLD_NOLOAD only asks whether the library is already in the process, without loading it. The
    // reference it takes is dropped at once by dlclose.
    void* handle = dlopen(path->c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) return false;
    dlclose(handle);
    return true;
}

bool Bundle::load() {
    // A repeated call reuses the kept handle, which is not closed here. RTLD_GLOBAL makes the
    // executable's symbols visible to libraries loaded after it.
    if (handle_ != nullptr) return true;
    auto path = executablePath(*this);
    if (!path) return false;
    handle_ = dlopen(path->c_str(), RTLD_NOW | RTLD_GLOBAL);
    return handle_ != nullptr;
}

}  // namespace platform
