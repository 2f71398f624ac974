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

// The largest file the app reads or writes (a studio's data never comes near it; a runaway file stops here).
inline constexpr std::size_t kMaxFileBytes = std::size_t{16} << 20;

// What reading one file gave.
enum class FileReadStatus {
    Read,        // the content is in `content`
    Missing,     // nothing at the path
    Damaged,     // something that breaks the reading rule (below); a file of the app's own folders was moved
                 // aside
    Unreadable,  // a regular file the system would not open or read now (permissions, no descriptors left)
};

struct FileRead {
    FileReadStatus status = FileReadStatus::Missing;
    std::string content;

    bool read() const { return status == FileReadStatus::Read; }
    std::optional<std::string> text() const {
        return read() ? std::optional<std::string>(content) : std::nullopt;
    }
};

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

    // The reading rule, for every file the platform and the SDK read: only a regular file of at most
    // `maxBytes` is read. It is opened without blocking (a FIFO or a device never holds the caller), checked
    // and measured through the descriptor it is read from, and read no further than the limit (a file that
    // grows while it is read is refused as well), so no file can hang the app or fill its memory.
    //
    // `readFile` is for files outside the app's own folders (its bundle, a path from a setting): links are
    // followed, and a file that breaks the rule reads as nothing, with a log line.
    static std::optional<std::string> readFile(const std::string& path, std::size_t maxBytes = kMaxFileBytes);
    // `readOwnFile` is for the files the app keeps in its home. The app writes only regular files there, so
    // anything else at such a path (a symbolic link, never followed; a FIFO, device or folder; a file over
    // the limit) is damaged: it is moved aside like every damaged file (`moveAside`) and the caller goes on
    // as without it.
    static FileRead readOwnFile(const std::string& path, std::size_t maxBytes = kMaxFileBytes);
    // Moves a damaged file (or whatever stands at the path) to "<path>.damaged-<time>", kept for a look
    // rather than deleted, and logs it with the reason. Answers the new path; empty when nothing could be
    // moved.
    static std::string moveAside(const std::string& path, const std::string& reason);
    // Moves aside whatever stands at the path when it is not a regular file (for files opened by a library,
    // such as a database). True when something was moved.
    static bool moveAsideUnlessRegular(const std::string& path);

    // Writes through a temporary file and a rename, and syncs, so a reader never sees half a file. Content
    // over kMaxFileBytes is refused (false): the app never writes what it would refuse to read.
    static bool writeFileAtomically(const std::string& path, std::string_view content, unsigned mode = 0644);
    // Appends to a file of the app's own folders (a journal) in one write, creating it when missing. Under
    // the reading rule's terms: whatever stands at the path that is not a regular file, or a file the text
    // would take past kMaxFileBytes, is moved aside and a new file started.
    static bool appendToOwnFile(const std::string& path, std::string_view text, unsigned mode = 0644);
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
