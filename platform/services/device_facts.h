// Device facts: the hardware and system facts the device fingerprint and the device-profile hash are built
// from. Where Linux has a source it is used (boot time from /proc/stat or sysinfo, uname, DMI product name,
// statfs with the mount table, statx birth times, physical memory, file-system size); every fact can be
// scripted through the device profile, and a test can install its own DeviceFacts.
//
// Profile keys: "bootTime" (seconds since 1970), "hwModel", "mountSource", "physicalMemory", "diskSize",
// "identifierForVendor", "timeZoneOffset" (seconds east of GMT), and "paths": a dictionary from a device path
// ("/var/mobile", ...) to the Linux path that stands for it. "/var/mobile" stands for $HOME and
// "System/Library/CoreServices" (relative on the device, whose working folder is
// "/") for /usr/lib unless mapped; other paths are taken as they are.
// The machine, device name, system version and locale come from platform::DeviceProfile.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace platform {

struct FileTimestamp {
    long long seconds = 0;
    long nanoseconds = 0;
};

class DeviceFacts {
  public:
    virtual ~DeviceFacts() = default;

    virtual std::optional<long long> bootTime() = 0;   // seconds since 1970
    virtual std::optional<std::string> hwModel() = 0;  // the board identifier
    virtual std::optional<std::string>
    rootMountSource() = 0;  // the mount source of "/"; nothing if statfs fails
    virtual std::optional<FileTimestamp> birthTime(const std::string& devicePath) = 0;
    virtual std::optional<FileTimestamp> modificationTime(const std::string& devicePath) = 0;
    virtual long long physicalMemory() = 0;                                              // bytes
    virtual std::optional<long long> fileSystemSize(const std::string& devicePath) = 0;  // bytes
    virtual long secondsFromGMT() = 0;              // of the system time zone, now
    virtual std::string identifierForVendor() = 0;  // UUID text

    static std::shared_ptr<DeviceFacts> current();
    static void install(std::shared_ptr<DeviceFacts> stand_in);  // null restores the default
};

}  // namespace platform
