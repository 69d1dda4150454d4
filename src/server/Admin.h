#pragma once

#include <string>
#include <vector>

namespace server {

/// `drop-eleven-server admin ...`: `args` after "admin". Works on the store a server would
/// open with the same --data-dir or --database, while servers run on it or not. The exit
/// status: 0 done, 1 not found or the store failed, 2 a bad command line.
int AdminMain(const std::vector<std::string>& args);

}  // namespace server
