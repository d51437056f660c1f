/*
 * Builds the whole line in memory, hands it to standard error, then flushes it.
 */
#include "store/log.h"

#include <cstdio>
#include <string>

namespace tavro {

void store_log(std::string_view message) {
    std::string line = "[store] ";
    line.append(message);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace tavro
