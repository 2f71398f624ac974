// The demo engine framework's principal class. The launcher knows it only through four messages; it is
// registered with the runtime when the framework is loaded.
#include "game/demo_game.h"
#include "game/transcript.h"
#include "platform/foundation/runtime.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

namespace rt = platform::runtime;

struct FrameworkState {
    const void* executeHeader = nullptr;
    rt::Id appController;  // set once the application main loop runs
};

FrameworkState& stateOf(const rt::Id& self) {
    return *std::any_cast<std::shared_ptr<FrameworkState>>(self->state);
}

rt::Id sharedInstance(const rt::Class* cls) {
    static rt::Id instance = [cls] {
        auto object = std::make_shared<rt::Object>();
        object->isa = cls;
        object->state = std::make_shared<FrameworkState>();
        return object;
    }();
    return instance;
}

int runApplicationMain(const rt::Id& self, int argc, char** argv) {
    auto& state = stateOf(self);
    state.appController = std::make_shared<rt::Object>();
    demo::Options options;
    std::string error;
    if (!demo::parseOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    demo::setJsonTranscript(options.json);
    demo::say("engine",
              std::string("started; executable header ") + (state.executeHeader ? "received" : "missing"));
    return demo::runApplication(options);
}

const rt::Class* registerFrameworkClass() {
    rt::Class cls;
    cls.name = "UnityFramework";
    cls.classMethods["getInstance"] = [](const rt::Id& self, const rt::Arguments&) -> std::any {
        return sharedInstance(self->isa);
    };
    cls.instanceMethods["appController"] = [](const rt::Id& self, const rt::Arguments&) -> std::any {
        return stateOf(self).appController;
    };
    cls.instanceMethods["setExecuteHeader:"] = [](const rt::Id& self, const rt::Arguments& args) -> std::any {
        if (!args.empty()) stateOf(self).executeHeader = std::any_cast<const void*>(args[0]);
        return {};
    };
    cls.instanceMethods["runUIApplicationMainWithArgc:argv:"] = [](const rt::Id& self,
                                                                   const rt::Arguments& args) -> std::any {
        int argc = std::any_cast<int>(args.at(0));
        char** argv = std::any_cast<char**>(args.at(1));
        // Like the platform's application main, this never returns: the app ends with its own status.
        std::exit(runApplicationMain(self, argc, argv));
    };
    return rt::registerClass(std::move(cls));
}

// Registered as the framework is mapped, before the launcher looks for its principal class.
[[maybe_unused]] const rt::Class* const kFrameworkClass = registerFrameworkClass();

}  // namespace
