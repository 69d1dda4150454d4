/*
 * Checks IsNull and IsNullOrEmpty of VCheckUtils against many kinds of argument: pointers, smart
 * pointers, optionals, containers, text and plain values. Each test is a table of cases that wrap
 * one call and give its expected result. ExpectAll runs every case twice, with debug off and on,
 * so the flag may change neither the result nor the log. To cover another type, add a row to the
 * table of the check concerned.
 */
#include "framework/Utils/VCheckUtils.h"

#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <queue>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/core/LogCapture.h"

namespace {

using Check = VT::UTILS::VCheckUtils;

// One check, run with debug off and on: both must give `expected`, and neither may log.
struct Case {
    const char* what;
    // Hides the type of the checked argument, so that calls on quite different types fit in one
    // table.
    std::function<bool(bool debug)> check;
    bool expected;
};

void ExpectAll(const std::vector<Case>& cases) {
    // Set up before the first check and read after the last, so it covers both runs of all cases;
    // a failure there does not say which case logged.
    engine::LogCapture capture;
    for (const Case& c : cases) {
        EXPECT_EQ(c.check(false), c.expected) << c.what;
        EXPECT_EQ(c.check(true), c.expected) << c.what << " (debug)";
    }
    EXPECT_TRUE(capture.Lines().empty());
}

// A type that is neither a pointer nor a container, for which IsNull has to answer false.
struct Plain {
    int value = 0;
};

TEST(VCheckUtilsTest, IsNullIsTrueOnlyForEmptyReferences) {
    int target = 0;
    int* nullRaw = nullptr;
    const auto shared = std::make_shared<int>(1);
    const std::shared_ptr<int> nullShared;
    // Being const and move-only, it can only be passed by reference: IsNull must neither copy it
    // nor take it over.
    const auto unique = std::make_unique<Plain>();
    const std::unique_ptr<Plain> nullUnique;
    const std::optional<int> zero = 0;
    const std::optional<int> none;
    void (*nullFunction)() = nullptr;

    // The lambdas refer to the locals above, which outlive them because the table is built and run
    // within this one statement.
    ExpectAll({
        {"null raw pointer", [&](bool d) { return Check::IsNull(nullRaw, d); }, true},
        {"raw pointer", [&](bool d) { return Check::IsNull(&target, d); }, false},
        {"nullptr", [](bool d) { return Check::IsNull(nullptr, d); }, true},
        {"null function pointer", [&](bool d) { return Check::IsNull(nullFunction, d); }, true},
        {"empty shared_ptr", [&](bool d) { return Check::IsNull(nullShared, d); }, true},
        {"shared_ptr", [&](bool d) { return Check::IsNull(shared, d); }, false},
        {"empty unique_ptr", [&](bool d) { return Check::IsNull(nullUnique, d); }, true},
        {"unique_ptr", [&](bool d) { return Check::IsNull(unique, d); }, false},
        {"nullopt", [&](bool d) { return Check::IsNull(none, d); }, true},
        // Holding a falsy value is still holding one.
        {"optional holding 0", [&](bool d) { return Check::IsNull(zero, d); }, false},
        {"int 0", [](bool d) { return Check::IsNull(0, d); }, false},
        {"struct", [](bool d) { return Check::IsNull(Plain{}, d); }, false},
        {"empty string", [](bool d) { return Check::IsNull(std::string(), d); }, false},
    });
    // Needs IsNull to work at compile time, here with debug left at its default. The literal 0 is
    // deduced as an int, so it counts as a value and not as a null pointer.
    static_assert(Check::IsNull(nullptr) && !Check::IsNull(0));
}

TEST(VCheckUtilsTest, IsNullOrEmptyIsTrueWhenAbsentOrWithoutElements) {
    const std::vector<std::string> noNames;
    const std::vector<std::string> names = {"a"};
    const std::map<std::string, int> noScores;
    const std::map<std::string, int> scores = {{"a", 1}};
    // For this and the next two the pointer itself must be tested before anything behind it is
    // read.
    const std::vector<int>* absentList = nullptr;
    const std::string* absentText = nullptr;
    const char* absentChars = nullptr;
    // An array of 8 chars, yet empty as text because its first char is the terminator. In the same
    // way the literal "" holds one char and still counts as empty.
    char emptyBuffer[8] = "";
    const int cArray[] = {1, 2};
    // Three zeros are still three elements, so neither the array nor the span over it is empty.
    std::array<int, 3> threeInts{};
    // std::queue offers empty() but no iterators, so the check cannot depend on begin() and end().
    const std::queue<int> twoQueued({1, 2});

    // Pointers to containers are looked through: absentList gives true because it is null,
    // &noNames because the vector behind it is empty, and &scores gives false because its map
    // holds a pair. A blank is content, so " " is not empty.
    ExpectAll({
        {"empty vector", [&](bool d) { return Check::IsNullOrEmpty(noNames, d); }, true},
        {"vector", [&](bool d) { return Check::IsNullOrEmpty(names, d); }, false},
        {"empty list", [](bool d) { return Check::IsNullOrEmpty(std::list<double>{}, d); }, true},
        {"list", [](bool d) { return Check::IsNullOrEmpty(std::list<double>{1.0}, d); }, false},
        {"std::array of 0", [](bool d) { return Check::IsNullOrEmpty(std::array<int, 0>{}, d); },
         true},
        {"std::array of 3", [&](bool d) { return Check::IsNullOrEmpty(threeInts, d); }, false},
        {"empty span", [](bool d) { return Check::IsNullOrEmpty(std::span<int>{}, d); }, true},
        {"span", [&](bool d) { return Check::IsNullOrEmpty(std::span(threeInts), d); }, false},
        {"C array", [&](bool d) { return Check::IsNullOrEmpty(cArray, d); }, false},
        {"empty map", [&](bool d) { return Check::IsNullOrEmpty(noScores, d); }, true},
        {"map", [&](bool d) { return Check::IsNullOrEmpty(scores, d); }, false},
        {"empty unordered_map",
         [](bool d) { return Check::IsNullOrEmpty(std::unordered_map<int, Plain>{}, d); }, true},
        {"empty queue", [](bool d) { return Check::IsNullOrEmpty(std::queue<int>{}, d); }, true},
        {"queue", [&](bool d) { return Check::IsNullOrEmpty(twoQueued, d); }, false},
        {"empty deque", [](bool d) { return Check::IsNullOrEmpty(std::deque<int>{}, d); }, true},
        {"empty string", [](bool d) { return Check::IsNullOrEmpty(std::string(), d); }, true},
        {"string of one blank", [](bool d) { return Check::IsNullOrEmpty(std::string(" "), d); },
         false},
        {"empty string_view", [](bool d) { return Check::IsNullOrEmpty(std::string_view(), d); },
         true},
        {"string_view", [](bool d) { return Check::IsNullOrEmpty(std::string_view("x"), d); },
         false},
        {"empty literal", [](bool d) { return Check::IsNullOrEmpty("", d); }, true},
        {"literal of one blank", [](bool d) { return Check::IsNullOrEmpty(" ", d); }, false},
        {"null const char*", [&](bool d) { return Check::IsNullOrEmpty(absentChars, d); }, true},
        {"empty char buffer", [&](bool d) { return Check::IsNullOrEmpty(emptyBuffer, d); }, true},
        {"null list pointer", [&](bool d) { return Check::IsNullOrEmpty(absentList, d); }, true},
        {"null string pointer", [&](bool d) { return Check::IsNullOrEmpty(absentText, d); }, true},
        {"pointer to empty vector", [&](bool d) { return Check::IsNullOrEmpty(&noNames, d); },
         true},
        {"pointer to map", [&](bool d) { return Check::IsNullOrEmpty(&scores, d); }, false},
    });
}

}  // namespace
