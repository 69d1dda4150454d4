/*
 * Writes log lines tagged with the calling class and function. Each kind of message has three
 * forms: the caller read from a source location, the function named by hand, or both function and
 * class named by hand. All of them end in Write or WriteColor, which build the line through
 * Tagged. The class shown is really the source file's base name, cut out by ClassName, while
 * MemberName cuts the bare function name out of a full signature. Both return views into their
 * argument, so the text passed in must outlive the result.
 */
#include "framework/System/VLog.h"

// Editor builds only: without VT_EDITOR this unit is empty, so nothing of VLog can be linked in.
#if VT_EDITOR

#include <cmath>
#include <string>

#include "engine/core/Log.h"

namespace VT::SYSTEM {

namespace {

std::string Tagged(std::string_view callClass, std::string_view callFunction,
                   std::string_view message) {
    std::string line;
    // The 8 covers the fixed marks: 2 for the opening bracket, 3 for the closing one and 3 for the
    // parenthesis. Class Player, function Jump and message hi give "[ Player ] Jump ) hi".
    line.reserve(callClass.size() + callFunction.size() + message.size() + 8);
    line.append("[ ").append(callClass).append(" ] ").append(callFunction).append(" ) ");
    line.append(message);
    return line;
}

// callFile may be a path or a class name given by hand; both go through ClassName, so a given name
// also loses anything up to its last slash and from its last dot on.
void Write(engine::LogLevel level, std::string_view message, std::string_view callFunction,
           std::string_view callFile) {
    engine::Log::Write(level, Tagged(VLog::ClassName(callFile), callFunction, message));
}

std::string FencedTest(std::string_view message) {
    std::string fenced = "test---------log [ ";
    fenced.append(message).append(" ] test---------log");
    return fenced;
}

// round(value * 255), clamped; the negated comparison also sends NaN to 0.
int Channel(float value) {
    // 0.5 gives 127.5, which lround takes away from zero to 128.
    const float scaled = value * 255.0f;
    if (!(scaled > 0.0f)) return 0;
    // Large values and infinity must stop here: lround's result is unspecified when it does not
    // fit a long. The limit also keeps both hex digits within kHex.
    if (scaled >= 255.0f) return 255;
    return static_cast<int>(std::lround(scaled));
}

void WriteColor(std::string_view message, engine::Color color, std::string_view callFunction,
                std::string_view callFile) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string line = "<color=#";
    // Alpha is left out, so the tag has six digits: (1, 0.5, 0) becomes FF8000.
    for (const float value : {color.r, color.g, color.b}) {
        const int channel = Channel(value);
        // High digit first: 128 is 8 and 0, written as 80.
        line.push_back(kHex[channel >> 4]);
        line.push_back(kHex[channel & 0xF]);
    }
    line.append(">").append(Tagged(VLog::ClassName(callFile), callFunction, message));
    line.append("</color>");
    engine::Log::Write(engine::LogLevel::Info, line);
}

}  // namespace

// Cuts at the parameter list, then after the last scope mark, then after the last space: "void
// VT::Foo::Bar(int)" shrinks to "void VT::Foo::Bar" and then to "Bar".
std::string_view VLog::MemberName(std::string_view functionName) {
    // The parameter list is the first '(' outside template brackets, so a return type such as
    // std::function<void(int)> does not end the name early, and a lambda's own
    // "::<lambda()>" suffix (after the enclosing function's parameters) is cut off with it.
    std::size_t open = std::string_view::npos;
    int depth = 0;
    for (std::size_t i = 0; i < functionName.size() && open == std::string_view::npos; ++i) {
        const char c = functionName[i];
        if (c == '<') {
            ++depth;
        } else if (c == '>') {
            // Depth stays at 0 for a stray '>', as in operator>; below 0, the parenthesis that
            // follows would be missed.
            if (depth > 0) --depth;
        } else if (c == '(' && depth == 0) {
            open = i;
        }
    }
    // Unbalanced brackets (operator<, say) leave no top-level '('; fall back to the first one.
    if (open == std::string_view::npos) open = functionName.find('(');
    // With no parenthesis at all open is still npos, and substr keeps the whole text.
    std::string_view name = functionName.substr(0, open);
    if (const std::size_t scope = name.rfind("::"); scope != std::string_view::npos) {
        name.remove_prefix(scope + 2);
    }
    // Needed for functions outside any scope, where the return type is still in front: "int main"
    // becomes "main".
    if (const std::size_t space = name.rfind(' '); space != std::string_view::npos) {
        name.remove_prefix(space + 1);
    }
    return name;
}

std::string_view VLog::ClassName(std::string_view filePath) {
    std::string_view name = filePath;
    // Backslashes too: file names recorded by a Windows compiler use them.
    if (const std::size_t slash = name.find_last_of("/\\"); slash != std::string_view::npos) {
        name.remove_prefix(slash + 1);
    }
    // Done after the directories are gone, so a dot in a folder name cannot cut the path:
    // "a.b/Foo" stays "Foo". Only the last extension goes: "Foo.test.cpp" gives "Foo.test".
    if (const std::size_t dot = name.rfind('.'); dot != std::string_view::npos) {
        name = name.substr(0, dot);
    }
    return name;
}

void VLog::Log(std::string_view message, engine::SourceLocation where) {
    Write(engine::LogLevel::Info, message, MemberName(where.function_name()), where.file_name());
}
void VLog::Log(std::string_view message, std::string_view callFunction,
               engine::SourceLocation where) {
    Write(engine::LogLevel::Info, message, callFunction, where.file_name());
}
void VLog::Log(std::string_view message, std::string_view callFunction,
               std::string_view callClass) {
    // The class name takes the place of the file path, and Write treats it in the same way.
    Write(engine::LogLevel::Info, message, callFunction, callClass);
}

void VLog::Warning(std::string_view message, engine::SourceLocation where) {
    Write(engine::LogLevel::Warning, message, MemberName(where.function_name()), where.file_name());
}
void VLog::Warning(std::string_view message, std::string_view callFunction,
                   engine::SourceLocation where) {
    Write(engine::LogLevel::Warning, message, callFunction, where.file_name());
}
void VLog::Warning(std::string_view message, std::string_view callFunction,
                   std::string_view callClass) {
    Write(engine::LogLevel::Warning, message, callFunction, callClass);
}

void VLog::Error(std::string_view message, engine::SourceLocation where) {
    Write(engine::LogLevel::Error, message, MemberName(where.function_name()), where.file_name());
}
void VLog::Error(std::string_view message, std::string_view callFunction,
                 engine::SourceLocation where) {
    Write(engine::LogLevel::Error, message, callFunction, where.file_name());
}
void VLog::Error(std::string_view message, std::string_view callFunction,
                 std::string_view callClass) {
    Write(engine::LogLevel::Error, message, callFunction, callClass);
}

// Logged at Info level; the fence is put round the message first, so the class and function tag
// stands outside it.
void VLog::Test(std::string_view message, engine::SourceLocation where) {
    Write(engine::LogLevel::Info, FencedTest(message), MemberName(where.function_name()),
          where.file_name());
}
void VLog::Test(std::string_view message, std::string_view callFunction,
                engine::SourceLocation where) {
    Write(engine::LogLevel::Info, FencedTest(message), callFunction, where.file_name());
}
void VLog::Test(std::string_view message, std::string_view callFunction,
                std::string_view callClass) {
    Write(engine::LogLevel::Info, FencedTest(message), callFunction, callClass);
}

// Also Info level; here the colour markup encloses the whole line, tag included.
void VLog::Color(std::string_view message, engine::Color color, engine::SourceLocation where) {
    WriteColor(message, color, MemberName(where.function_name()), where.file_name());
}
void VLog::Color(std::string_view message, engine::Color color, std::string_view callFunction,
                 engine::SourceLocation where) {
    WriteColor(message, color, callFunction, where.file_name());
}
void VLog::Color(std::string_view message, engine::Color color, std::string_view callFunction,
                 std::string_view callClass) {
    WriteColor(message, color, callFunction, callClass);
}

}  // namespace VT::SYSTEM

#endif
