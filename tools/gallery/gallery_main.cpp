// corvane-gallery: draws every state of the SDK's panels on each screen in each language into PNG files and
// writes an index.html contact sheet.
//
//   corvane-gallery --out DIR [--app Demo.app] [--screen NAME]... [--lang CODE]... [--state NAME]...
//
// The SDK fixes its scale factor and its language once per process, as on a device, so each screen and
// language is drawn by a child process of its own (the same program with --only SCREEN LANG).
#include "tools/gallery/contact_sheet.h"
#include "tools/gallery/screens.h"
#include "tools/gallery/stage.h"
#include "tools/gallery/states.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

// The process environment, handed unchanged to each child process.
extern char** environ;

namespace {

// Command-line settings. screens, languages and states are filters in which an empty list means
// all. onlyScreen and onlyLanguage are set only by --only and switch the process into drawing a
// single combination.
struct Options {
    std::string out;
    // Taken from the build's CORVANE_DEFAULT_APP_DIR unless --app is given.
    std::string app = CORVANE_DEFAULT_APP_DIR;
    std::vector<std::string> screens;
    std::vector<std::string> languages;
    std::vector<std::string> states;
    std::string onlyScreen;
    std::string onlyLanguage;
};

constexpr const char* kUsage =
    "usage: corvane-gallery --out DIR [--app DIR] [--screen NAME]... [--lang CODE]... [--state NAME]...\n"
    "  screens: iphone, iphone-landscape, ipad; languages: en, ko, zh-Hans, zh-Hant (default: all)\n";

// Reads flags in order; each flag takes one value except --only, which takes two. Returns false on
// an unknown flag, on a flag missing its value, or when --out was never given.
bool parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        // Advances i past the value it returns, so the loop resumes at the next flag. It yields
        // nullptr at the end of argv.
        auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        const char* v = nullptr;
        // next() runs only after the flag matched, because && short-circuits; otherwise a failed
        // comparison would consume the following argument. A matching flag with no value falls
        // through to the final else and fails the parse.
        if (flag == "--out" && (v = next())) {
            o.out = v;
        } else if (flag == "--app" && (v = next())) {
            o.app = v;
        } else if (flag == "--screen" && (v = next())) {
            o.screens.emplace_back(v);
        } else if (flag == "--lang" && (v = next())) {
            o.languages.emplace_back(v);
        } else if (flag == "--state" && (v = next())) {
            o.states.emplace_back(v);
        } else if (flag == "--only" && i + 2 < argc) {
            o.onlyScreen = argv[++i];
            o.onlyLanguage = argv[++i];
        } else {
            return false;
        }
    }
    return !o.out.empty();
}

// An empty filter accepts every name; with --state hud alone, only the hud state passes.
bool wanted(const std::vector<std::string>& chosen, const std::string& name) {
    return chosen.empty() || std::find(chosen.begin(), chosen.end(), name) != chosen.end();
}

// One screen in one language: every chosen state, each drawn after the stage was cleared.
int drawOne(const Options& o) {
    const auto* screen = gallery::findScreen(o.onlyScreen);
    const auto* language = gallery::findLanguage(o.onlyLanguage);
    if (!screen || !language) return 2;
    const std::filesystem::path dir = std::filesystem::path(o.out) / screen->name / language->code;
    std::filesystem::create_directories(dir);
    gallery::Stage stage(*screen, *language, o.app);
    if (!stage.ready()) return 1;
    int failures = 0;
    for (const auto& state : gallery::allStates()) {
        if (!wanted(o.states, state.name)) continue;
        state.show(stage);
        const auto file = dir / (state.name + ".png");
        if (!stage.capture(file.string())) {
            std::cerr << "gallery: could not write " << file << "\n";
            ++failures;
        }
        // Clears after every state, including one whose capture failed, so the next state starts
        // on the bare backdrop.
        stage.clear();
    }
    return failures == 0 ? 0 : 1;
}

// Re-runs this program with --only for one screen and language, forwarding --out, --app and each
// --state filter, then waits for it. Returns the child's exit code; a failed spawn or wait, or a
// child ended by a signal, counts as 1.
int runChild(const std::string& self, const Options& o, const std::string& screen,
             const std::string& language) {
    std::vector<std::string> args{self, "--out", o.out, "--app", o.app, "--only", screen, language};
    for (const auto& s : o.states) {
        args.emplace_back("--state");
        args.push_back(s);
    }
    std::vector<char*> argv;
    // The argv pointers point into the strings held in args, so args must outlive the spawn call.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return 1;
    int status = 0;
    if (waitpid(pid, &status, 0) < 0) return 1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parse(argc, argv, o)) {
        std::cerr << kUsage;
        return 2;
    }
    // Child mode: the parent passed --only.
    if (!o.onlyScreen.empty()) return drawOne(o);

    std::filesystem::create_directories(o.out);
    // Resolves the running executable's path through /proc so the children run the same binary.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    int failures = 0;
    for (const auto& screen : gallery::allScreens()) {
        if (!wanted(o.screens, screen.name)) continue;
        for (const auto& language : gallery::allLanguages()) {
            if (!wanted(o.languages, language.code)) continue;
            std::cout << "drawing " << screen.name << " / " << language.code << std::endl;
            // A failing combination is counted, and the loop goes on with the rest.
            if (runChild(self, o, screen.name, language.code) != 0) {
                std::cerr << "gallery: " << screen.name << " / " << language.code << " failed\n";
                ++failures;
            }
        }
    }
    // The contact sheet is written even after failures; combinations that left no PNG appear as
    // not drawn.
    if (!gallery::writeContactSheet(o.out)) {
        std::cerr << "gallery: could not write " << o.out << "/index.html\n";
        return 1;
    }
    std::cout << "contact sheet: " << (std::filesystem::path(o.out) / "index.html").string() << std::endl;
    return failures == 0 ? 0 : 1;
}
