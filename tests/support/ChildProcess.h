#pragma once

#include <functional>
#include <string>
#include <vector>

namespace testing_support {

/// Runs `body` in a forked child, so that limits it sets and descriptors it uses up stay there;
/// its report ("" when all went well) comes back through a pipe. A child that does not end
/// within 20 s is stopped, and its status is added to the report. The browser build has no
/// fork: there the body runs in this process.
std::string InChild(const std::function<std::string()>& body);

/// Opens /dev/null until no descriptor is left (RLIMIT_NOFILE lowered first, so that it is
/// quick), for the code under test to meet EMFILE; closes them again when it goes. Meant for a
/// child of InChild.
class DescriptorsUsedUp {
public:
    DescriptorsUsedUp();
    ~DescriptorsUsedUp();
    DescriptorsUsedUp(const DescriptorsUsedUp&) = delete;
    DescriptorsUsedUp& operator=(const DescriptorsUsedUp&) = delete;

    /// Whether the next open would fail with EMFILE.
    bool Exhausted() const { return exhausted_; }
    /// Gives the descriptors back (and the limit), for the rest of the child's checks.
    void Release();

private:
    std::vector<int> fds_;
    bool exhausted_ = false;
    unsigned long previousLimit_ = 0;
    bool limited_ = false;
};

}  // namespace testing_support
