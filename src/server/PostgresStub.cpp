// Stands in for PostgresStorage.cpp in builds without it (CMake picks one of the two).
#include "server/Storage.h"

namespace server {

std::unique_ptr<Storage> OpenPostgresStorage(const std::string&) {
    throw StorageError("this build of the server has no PostgreSQL support");
}

}  // namespace server
