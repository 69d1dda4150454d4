#pragma once

#include <string>
#include <vector>

namespace server {

/// `drop-eleven-server admin ...`: `args` after "admin". Works on the store a server would
/// open with the same --data-dir or --database, while servers run on it or not. The exit
/// status: 0 done, 1 not found or the store failed, 2 a bad command line.
int AdminMain(const std::vector<std::string>& args);

/// `drop-eleven-server backup FILE [--data-dir DIR]`: `args` after "backup". A copy of the
/// SQLite store in DIR as it stood at one moment, taken while servers run on it. The exit
/// status as AdminMain's.
int BackupMain(const std::vector<std::string>& args);

}  // namespace server
