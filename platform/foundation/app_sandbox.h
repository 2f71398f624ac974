// The app sandbox (home folder with Documents and Library) and bundles (a folder with an Info.plist).
//
// On a device the system chooses both; here the home folder is a setting (the demo's --home, a test's
// temporary folder, else a per-user data folder) and the main bundle is the folder of the running executable
// unless set.
#pragma once

#include "platform/foundation/values.h"

#include <memory>
#include <optional>
#include <string>

namespace platform {

class AppSandbox {
  public:
    // The home folder; created with Documents/ and Library/ on first use.
    static std::string home();
    static std::string documentsPath();  // <home>/Documents
    static std::string libraryPath();    // <home>/Library

    // Chooses the home folder (before anything reads it, or between tests). Creates the standard folders.
    static void setHome(const std::string& path);

    // Creates a folder with its parents; true when it exists afterwards.
    static bool createDirectory(const std::string& path);
    static bool fileExists(const std::string& path);
    static bool isDirectory(const std::string& path);
    static std::optional<std::string> readFile(const std::string& path);
    // Writes through a temporary file and a rename, and syncs, so a reader never sees half a file.
    static bool writeFileAtomically(const std::string& path, std::string_view content, unsigned mode = 0644);
    static bool removeItem(const std::string& path);
};

class Bundle {
  public:
    // The app's bundle: by default the folder of the running executable.
    static std::shared_ptr<Bundle> mainBundle();
    static void setMainBundlePath(const std::string& path);

    // A bundle at a path, or null when the folder does not exist.
    static std::shared_ptr<Bundle> atPath(const std::string& path);

    const std::string& bundlePath() const { return path_; }
    // The parsed Info.plist (a dictionary; empty when missing or unreadable). Read once per bundle object.
    const Value& infoDictionary() const;
    // One key of the Info.plist; null when missing.
    const Value& objectForInfoDictionaryKey(const std::string& key) const;
    // The path of <name>.<type> inside the bundle (type may be empty), or absent when no such file exists.
    std::optional<std::string> pathForResource(const std::string& name, const std::string& type) const;

    // Loading the bundle's executable (named by CFBundleExecutable) into the process.
    bool isLoaded() const;
    bool load();
    // The name of the principal class (NSPrincipalClass); its class object comes from the runtime.
    std::string principalClassName() const;

    explicit Bundle(std::string path);

  private:
    std::string path_;
    mutable std::optional<Value> info_;
    void* handle_ = nullptr;
};

}  // namespace platform
