// Dynamic messaging: a small runtime of named classes and selectors. Only the launcher talks to the engine
// framework this way; the framework registers its principal class when it is loaded.
//
// A message to an empty receiver does nothing and answers an empty value, so a launcher whose framework could
// not be loaded falls through without a crash.
#pragma once

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace platform::runtime {

struct Object;
using Id = std::shared_ptr<Object>;
using Arguments = std::vector<std::any>;
using Method = std::function<std::any(const Id& self, const Arguments& args)>;

struct Class {
    std::string name;
    std::map<std::string, Method> classMethods;
    std::map<std::string, Method> instanceMethods;
};

// An instance: its class plus whatever state the class keeps in it.
struct Object {
    const Class* isa = nullptr;
    std::any state;
};

// Registers a class (replacing one of the same name); the returned pointer stays valid for the process.
const Class* registerClass(Class cls);
const Class* lookUpClass(const std::string& name);

// The object standing for a class, so class methods are sent like any message.
Id classObject(const Class* cls);

// Sends a message. An empty receiver, or one that does not respond to the selector, answers an empty value.
std::any send(const Id& receiver, const std::string& selector, const Arguments& args = {});

// True when the receiver is non-empty and answers the selector.
bool respondsTo(const Id& receiver, const std::string& selector);

}  // namespace platform::runtime
