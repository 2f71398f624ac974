/*
 * Answers device facts on a Linux host. For most facts a scripted value in the device profile
 * wins, with a fallback to kernel sources: /proc/stat or sysinfo for boot time, DMI for the model,
 * statfs and the mount table for the root, statx for file times and sysconf for memory. Device
 * paths pass through linuxPath, which honours the profile's "paths" map. current() lazily creates
 * one LinuxDeviceFacts kept for the whole process. Its only mutable state is the mount-source
 * cache, guarded by its own mutex.
 */
#include "platform/services/device_facts.h"

#include "platform/foundation/app_sandbox.h"
#include "platform/foundation/values.h"
#include "platform/services/service_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>
#include <sstream>

namespace platform {

namespace {

using services_support::profileValue;

std::optional<long long> profileInteger(std::string_view key) {
    return integerValue(profileValue(key));
}

// The Linux path standing for a device path.
std::string linuxPath(const std::string& devicePath) {
    // A profile mapping wins over the built-in ones, so even "/var/mobile" can be pointed
    // elsewhere.
    if (auto mapped = nonEmptyText(field(profileValue("paths"), devicePath))) return *mapped;
    if (devicePath == "/var/mobile") {
        const char* home = std::getenv("HOME");
        // An unset or empty HOME gives "/".
        return home && *home ? home : "/";
    }
    if (devicePath == "System/Library/CoreServices") return "/usr/lib";
    return devicePath;
}

std::optional<std::string> firstLineOf(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    if (!in || !std::getline(in, line)) return std::nullopt;
    while (!line.empty() && (line.back() == ' ' || line.back() == '\n')) line.pop_back();
    if (line.empty()) return std::nullopt;
    return line;
}

std::optional<long long> readBootTimeFromProcStat() {
    std::ifstream in("/proc/stat");
    std::string line;
    while (std::getline(in, line)) {
        // rfind at position 0 is a prefix test, and atoll parses the number after "btime ", e.g.
        // "btime 1000" gives 1000.
        if (line.rfind("btime ", 0) == 0) return std::atoll(line.c_str() + 6);
    }
    return std::nullopt;
}

// The kernel's boot time does not move while the process lives, so it is read once.
std::optional<long long> bootTimeFromProcStat() {
    // A missing btime line stays nothing for the life of the process, so bootTime then falls back
    // to sysinfo on every call.
    static const std::optional<long long> btime = readBootTimeFromProcStat();
    return btime;
}

// The mount source of the last mount of "/" in the mount table (later mounts hide earlier ones).
std::optional<std::string> rootSourceFromMountinfo() {
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    std::optional<std::string> found;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string id, parent, devno, root, mountPoint;
        // These are the first five mountinfo fields, the fifth being the mount point. Optional
        // fields follow, so the type and source are read after the " - " separator.
        fields >> id >> parent >> devno >> root >> mountPoint;
        if (mountPoint != "/") continue;
        auto dash = line.find(" - ");
        if (dash == std::string::npos) continue;
        std::istringstream tail(line.substr(dash + 3));
        std::string fsType, source;
        tail >> fsType >> source;
        // Overwritten for each "/" entry, so the last one read is kept.
        found = source;
    }
    return found;
}

std::optional<struct statx> statxOf(const std::string& path, unsigned mask) {
    struct statx st {};
    if (::statx(AT_FDCWD, path.c_str(), 0, mask, &st) != 0) return std::nullopt;
    return st;
}

class LinuxDeviceFacts : public DeviceFacts {
  public:
    std::optional<long long> bootTime() override {
        // Order of sources: scripted, then /proc/stat, then now minus uptime. The last can differ
        // from btime by a second through rounding.
        if (auto scripted = profileInteger("bootTime")) return scripted;
        if (auto btime = bootTimeFromProcStat()) return btime;
        struct sysinfo info {};
        if (::sysinfo(&info) != 0) return std::nullopt;
        return static_cast<long long>(std::time(nullptr)) - info.uptime;
    }

    std::optional<std::string> hwModel() override {
        if (auto scripted = nonEmptyText(profileValue("hwModel"))) return scripted;
        return firstLineOf("/sys/class/dmi/id/product_name");
    }

    std::optional<std::string> rootMountSource() override {
        struct statfs fs {};
        // statfs runs before the scripted check, so a failing statfs answers nothing even when a
        // source is scripted.
        if (::statfs("/", &fs) != 0) return std::nullopt;
        if (auto scripted = nonEmptyText(profileValue("mountSource"))) return scripted;
        // The mount table is long in a container and read for every request; its answer only changes when
        // another file system is mounted on "/", which changes the file-system id statfs reports.
        std::lock_guard lock(mountMutex_);
        // Re-read when nothing is cached or the fsid changed. With no "/" entry the cache holds
        // "", which is answered as empty text and not re-read until the fsid changes.
        if (!mountSource_ || std::memcmp(&mountFsid_, &fs.f_fsid, sizeof fs.f_fsid) != 0) {
            mountSource_ = rootSourceFromMountinfo().value_or("");
            mountFsid_ = fs.f_fsid;
        }
        return mountSource_;
    }

    std::optional<FileTimestamp> birthTime(const std::string& devicePath) override {
        auto st = statxOf(linuxPath(devicePath), STATX_BTIME);
        // File systems without birth times leave STATX_BTIME clear in stx_mask, which gives
        // nothing.
        if (!st || !(st->stx_mask & STATX_BTIME)) return std::nullopt;
        return FileTimestamp{st->stx_btime.tv_sec, static_cast<long>(st->stx_btime.tv_nsec)};
    }

    std::optional<FileTimestamp> modificationTime(const std::string& devicePath) override {
        auto st = statxOf(linuxPath(devicePath), STATX_MTIME);
        if (!st) return std::nullopt;
        return FileTimestamp{st->stx_mtime.tv_sec, static_cast<long>(st->stx_mtime.tv_nsec)};
    }

    long long physicalMemory() override {
        if (auto scripted = profileInteger("physicalMemory")) return *scripted;
        long pages = ::sysconf(_SC_PHYS_PAGES);
        long pageSize = ::sysconf(_SC_PAGE_SIZE);
        // sysconf returns -1 on failure, which is reported as 0 bytes.
        if (pages <= 0 || pageSize <= 0) return 0;
        return static_cast<long long>(pages) * pageSize;
    }

    std::optional<long long> fileSystemSize(const std::string& devicePath) override {
        if (auto scripted = profileInteger("diskSize")) return scripted;
        struct statfs fs {};
        if (::statfs(linuxPath(devicePath).c_str(), &fs) != 0) return std::nullopt;
        // Uses the fragment size, or the block size when that is 0; e.g. 1000 blocks of 4096 give
        // 4096000. A scripted diskSize ignores devicePath.
        return static_cast<long long>(fs.f_blocks) *
               static_cast<long long>(fs.f_frsize ? fs.f_frsize : fs.f_bsize);
    }

    long secondsFromGMT() override {
        if (auto scripted = profileInteger("timeZoneOffset")) return static_cast<long>(*scripted);
        std::time_t now = std::time(nullptr);
        struct tm local {};
        ::localtime_r(&now, &local);
        // Seconds east of GMT, e.g. 32400 for a zone nine hours ahead.
        return local.tm_gmtoff;
    }

    std::string identifierForVendor() override {
        if (auto scripted = nonEmptyText(profileValue("identifierForVendor"))) return *scripted;
        // One vendor id per app on a device: the machine and the app's bundle identifier together.
        auto bundle = Bundle::mainBundle();
        // Without a main bundle the id part is empty, giving "vendor:<machine>:".
        std::string bundleId =
            bundle ? scalarText(bundle->objectForInfoDictionaryKey("CFBundleIdentifier")).value_or("") : "";
        return services_support::derivedUUID("vendor:" + services_support::machineIdentity() + ":" +
                                             bundleId);
    }

  private:
    std::mutex mountMutex_;
    std::optional<std::string> mountSource_;
    fsid_t mountFsid_{};
};

std::mutex& installMutex() {
    static std::mutex m;
    return m;
}

std::shared_ptr<DeviceFacts>& installed() {
    static std::shared_ptr<DeviceFacts> p;
    return p;
}

}  // namespace

// Returns a shared pointer, so a caller keeps using the old facts after another install.
std::shared_ptr<DeviceFacts> DeviceFacts::current() {
    std::lock_guard lock(installMutex());
    if (!installed()) installed() = std::make_shared<LinuxDeviceFacts>();
    return installed();
}

void DeviceFacts::install(std::shared_ptr<DeviceFacts> stand_in) {
    std::lock_guard lock(installMutex());
    installed() = std::move(stand_in);
}

}  // namespace platform
