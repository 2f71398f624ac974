// A stand-in engine framework for the launcher's tests: it records the messages it receives. Two principal
// classes: one whose instance starts without an application controller, one whose instance already has one.
#include "fake_engine_record.h"
#include "platform/foundation/runtime.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace rt = platform::runtime;

using fake_engine::Record;

// Every method registered for the class captures the same Record, so what the launcher sends to
// the instance can be read back through the "record" class method.
void registerEngine(const std::string& name, bool startsWithController) {
    auto record = std::make_shared<Record>();
    record->hasController = startsWithController;
    rt::Class cls;
    cls.name = name;
    cls.classMethods["getInstance"] = [record](const rt::Id& self, const rt::Arguments&) -> std::any {
        // The lambda is written once for both classes, so this map is shared by them and is keyed
        // by class name, giving each class a single instance.
        static std::map<std::string, rt::Id> instances;
        auto& instance = instances[self->isa->name];
        if (!instance) {
            instance = std::make_shared<rt::Object>();
            instance->isa = self->isa;
            instance->state = record;
        }
        return instance;
    };
    cls.classMethods["record"] = [record](const rt::Id&, const rt::Arguments&) -> std::any { return record; };
    cls.instanceMethods["appController"] = [record](const rt::Id&, const rt::Arguments&) -> std::any {
        // An empty result stands for no controller; only instances registered with one return an
        // object.
        if (!record->hasController) return {};
        return std::make_shared<rt::Object>();
    };
    cls.instanceMethods["setExecuteHeader:"] = [record](const rt::Id&,
                                                        const rt::Arguments& args) -> std::any {
        // std::any_cast throws if the argument is not a const void*, so the header must be passed
        // with exactly that type.
        record->header = std::any_cast<const void*>(args.at(0));
        ++record->headerCalls;
        return {};
    };
    cls.instanceMethods["runUIApplicationMainWithArgc:argv:"] =
        [record](const rt::Id&, const rt::Arguments& args) -> std::any {
        record->argc = std::any_cast<int>(args.at(0));
        record->argv = std::any_cast<char**>(args.at(1));
        return {};
    };
    rt::registerClass(std::move(cls));
}

// Registration runs when this module is loaded, before the launcher looks up either class by name.
[[maybe_unused]] const bool kRegistered = [] {
    registerEngine("FakeEngine", false);
    registerEngine("FakeEngineWithController", true);
    return true;
}();

}  // namespace
