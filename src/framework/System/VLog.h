#pragma once

// A tagged logger for editor builds only (the build defines VT_EDITOR=1 for those). Call it
// through the VLOG_* macros: outside editor builds they expand to nothing, so their arguments
// are never evaluated and the shipped binary carries no trace of VLog.
//
//     VLOG_LOG("ready");                               // [ GameManager ] GameStart ) ready
//     VLOG_COLOR("hit", engine::Color(1, 0, 0));       // <color=#FF0000>[ ... ] ... ) hit</color>
//     VLOG_WARNING("late", "Tick");                    // explicit function, file from the call
//     VLOG_ERROR("lost", "Load", "Scripts/Save.cpp");  // both explicit
//
// Each macro forwards all its arguments to the VLog function of the same name.

#if VT_EDITOR

#include <string_view>

#include "engine/core/Color.h"
#include "engine/core/SourceLocation.h"

namespace VT::SYSTEM {

/// Writes "[ Class ] Function ) message" lines to engine::Log. Class is the call site's file
/// name without directories or extension; Function is the bare name of the calling function.
/// Either can be given explicitly; a default-constructed SourceLocation leaves both empty.
class VLog {
public:
    VLog() = delete;

    /// Information line tagged with the call site.
    static void Log(std::string_view message,
                    engine::SourceLocation where = engine::SourceLocation::current());
    /// Information line with an explicit function name; the class still comes from the call site.
    static void Log(std::string_view message, std::string_view callFunction,
                    engine::SourceLocation where = engine::SourceLocation::current());
    /// Information line with an explicit function name and file path.
    static void Log(std::string_view message, std::string_view callFunction,
                    std::string_view callClass);

    /// Warning line tagged with the call site.
    static void Warning(std::string_view message,
                        engine::SourceLocation where = engine::SourceLocation::current());
    /// Warning line with an explicit function name; the class still comes from the call site.
    static void Warning(std::string_view message, std::string_view callFunction,
                        engine::SourceLocation where = engine::SourceLocation::current());
    /// Warning line with an explicit function name and file path.
    static void Warning(std::string_view message, std::string_view callFunction,
                        std::string_view callClass);

    /// Error line tagged with the call site.
    static void Error(std::string_view message,
                      engine::SourceLocation where = engine::SourceLocation::current());
    /// Error line with an explicit function name; the class still comes from the call site.
    static void Error(std::string_view message, std::string_view callFunction,
                      engine::SourceLocation where = engine::SourceLocation::current());
    /// Error line with an explicit function name and file path.
    static void Error(std::string_view message, std::string_view callFunction,
                      std::string_view callClass);

    /// Information line with the message fenced by "test---------log" markers, easy to grep.
    static void Test(std::string_view message,
                     engine::SourceLocation where = engine::SourceLocation::current());
    /// As above with an explicit function name; the class still comes from the call site.
    static void Test(std::string_view message, std::string_view callFunction,
                     engine::SourceLocation where = engine::SourceLocation::current());
    /// As above with an explicit function name and file path.
    static void Test(std::string_view message, std::string_view callFunction,
                     std::string_view callClass);

    /// Information line wrapped in a <color=#RRGGBB> rich-text tag; alpha is not written.
    static void Color(std::string_view message, engine::Color color,
                      engine::SourceLocation where = engine::SourceLocation::current());
    /// As above with an explicit function name; the class still comes from the call site.
    static void Color(std::string_view message, engine::Color color, std::string_view callFunction,
                      engine::SourceLocation where = engine::SourceLocation::current());
    /// As above with an explicit function name and file path.
    static void Color(std::string_view message, engine::Color color, std::string_view callFunction,
                      std::string_view callClass);

    /// The bare function name in a compiler's function_name(): "void A::Run(int)" -> "Run";
    /// a lambda reports its enclosing function.
    static std::string_view MemberName(std::string_view functionName);
    /// The file name without directories and without its last extension: "a/b.c.cpp" -> "b.c".
    static std::string_view ClassName(std::string_view filePath);
};

}  // namespace VT::SYSTEM

#define VLOG_LOG(...) ::VT::SYSTEM::VLog::Log(__VA_ARGS__)
#define VLOG_WARNING(...) ::VT::SYSTEM::VLog::Warning(__VA_ARGS__)
#define VLOG_ERROR(...) ::VT::SYSTEM::VLog::Error(__VA_ARGS__)
#define VLOG_TEST(...) ::VT::SYSTEM::VLog::Test(__VA_ARGS__)
#define VLOG_COLOR(...) ::VT::SYSTEM::VLog::Color(__VA_ARGS__)

#else

#define VLOG_LOG(...) ((void)0)
#define VLOG_WARNING(...) ((void)0)
#define VLOG_ERROR(...) ((void)0)
#define VLOG_TEST(...) ((void)0)
#define VLOG_COLOR(...) ((void)0)

#endif
