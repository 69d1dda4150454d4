#include "engine/core/GuardedCall.h"

#include <cxxabi.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <typeinfo>

#include "engine/core/Component.h"
#include "engine/core/Log.h"
#include "engine/core/ObjectRegistry.h"
#include "engine/core/SceneObject.h"

namespace engine {

namespace {

// The class name without its namespaces ("BallManager", "VButton"); template arguments keep
// theirs.
std::string TypeName(const std::type_info& type) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    std::string name = status == 0 && demangled ? demangled.get() : type.name();
    const std::size_t templateAt = name.find('<');
    const std::size_t cut = name.rfind("::", templateAt);
    return cut == std::string::npos ? name : name.substr(cut + 2);
}

std::string Quoted(const std::string& text) {
    std::string quoted = "\"";
    quoted += text;
    quoted += '"';
    return quoted;
}

// Looked up afresh: the failing code may have destroyed its own object.
std::string Describe(ObjectId owner) {
    if (owner.generation == 0) return "(no object)";
    const Object* object = ObjectRegistry::Resolve(owner);
    if (object == nullptr) return "(a destroyed object)";
    if (const auto* component = dynamic_cast<const Component*>(object))
        return Quoted(component->GetSceneObject().Name()) + " (" + TypeName(typeid(*component)) +
               ")";
    if (const auto* sceneObject = dynamic_cast<const SceneObject*>(object))
        return Quoted(sceneObject->Name());
    return "(" + TypeName(typeid(*object)) + ")";
}

}  // namespace

void GuardedCall::ReportCurrent(ObjectId owner, const char* hook) noexcept {
    try {
        std::string line = Describe(owner) + " " + hook + " threw: ";
        try {
            throw;
        } catch (const std::exception& error) {
            line += error.what();
        } catch (...) {
            line += "something that is not a std::exception";
        }
        Log::Error(line);
    } catch (...) {
        // Out of memory for the line itself: the frame still goes on.
    }
}

}  // namespace engine
