/*
 * Keeps a process-wide registry of named classes and sends messages by looking up a selector in a
 * method table. Every message goes through findMethod: an object carrying ClassObjectState is
 * looked up in its class's classMethods, any other object in its isa's instanceMethods.
 */
#include "platform/foundation/runtime.h"

#include <list>
#include <mutex>

namespace platform::runtime {

namespace {

struct Registry {
    std::mutex mutex;
    std::list<Class> classes;  // a list: registered classes never move
};

Registry& registry() {
    // Allocated once and never destroyed, so the registry stays usable during static destruction.
    static Registry* instance = new Registry();
    return *instance;
}

// A class object answers the class's class methods; its own `isa` is a metaclass built for it.
struct ClassObjectState {
    const Class* cls;
};

const Method* findMethod(const Id& receiver, const std::string& selector) {
    if (!receiver || receiver->isa == nullptr) return nullptr;
    // any_cast on a pointer gives null instead of throwing when the state holds something else, so
    // ordinary instances fall to the instance table.
    const auto* asClass = std::any_cast<ClassObjectState>(&receiver->state);
    const auto& table = asClass ? asClass->cls->classMethods : receiver->isa->instanceMethods;
    auto found = table.find(selector);
    return found == table.end() ? nullptr : &found->second;
}

}  // namespace

const Class* registerClass(Class cls) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    for (auto& existing : r.classes) {
        if (existing.name == cls.name) {
            // Assigning in place keeps the address handed out earlier for this name valid; that
            // pointer now sees the new methods.
            existing = std::move(cls);
            return &existing;
        }
    }
    r.classes.push_back(std::move(cls));
    return &r.classes.back();
}

const Class* lookUpClass(const std::string& name) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    for (const auto& existing : r.classes) {
        if (existing.name == name) return &existing;
    }
    return nullptr;
}

Id classObject(const Class* cls) {
    if (cls == nullptr) return nullptr;
    auto object = std::make_shared<Object>();
    object->isa = cls;
    object->state = ClassObjectState{cls};
    return object;
}

std::any send(const Id& receiver, const std::string& selector, const Arguments& args) {
    const Method* method = findMethod(receiver, selector);
    // An empty receiver, a class-less object or an unknown selector all answer an empty std::any.
    if (method == nullptr) return {};
    return (*method)(receiver, args);
}

bool respondsTo(const Id& receiver, const std::string& selector) {
    return findMethod(receiver, selector) != nullptr;
}

}  // namespace platform::runtime
