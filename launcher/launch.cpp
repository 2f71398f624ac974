/*
 * Drives the engine framework only through runtime messages. loadFramework opens the bundle, loads
 * it if needed, finds its principal class and asks it for getInstance. It passes the header only
 * while appController answers nothing. launch then sends the run message.
 */
#include "launcher/launch.h"

#include "platform/foundation/app_sandbox.h"

namespace launcher {

namespace rt = platform::runtime;

namespace {

// No value, or a value of another type, gives null, which later sends carry on unchanged.
rt::Id asObject(const std::any& value) {
    const auto* object = std::any_cast<rt::Id>(&value);
    return object ? *object : nullptr;
}

// Only a missing value or a null object counts as empty; any other answer counts as a controller.
bool isEmpty(const std::any& value) {
    if (!value.has_value()) return true;
    if (const auto* object = std::any_cast<rt::Id>(&value)) return *object == nullptr;
    return false;
}

}  // namespace

rt::Id loadFramework(const std::string& appBundlePath, const void* header) {
    auto bundle = platform::Bundle::atPath(appBundlePath + "/Frameworks/UnityFramework.framework");
    if (bundle && !bundle->isLoaded()) bundle->load();
    const rt::Class* principal = bundle ? rt::lookUpClass(bundle->principalClassName()) : nullptr;
    rt::Id framework = asObject(rt::send(rt::classObject(principal), "getInstance"));
    // An instance that already runs an application controller keeps the header it has.
    if (isEmpty(rt::send(framework, "appController"))) {
        rt::send(framework, "setExecuteHeader:", {header});
    }
    return framework;
}

int launch(int argc, char** argv, const std::string& appBundlePath, const void* header) {
    rt::Id framework = loadFramework(appBundlePath, header);
    // CorvaneGame's handler exits the process here, so the 0 below is returned only when nothing
    // answers.
    rt::send(framework, "runUIApplicationMainWithArgc:argv:", {argc, argv});
    return 0;
}

}  // namespace launcher
