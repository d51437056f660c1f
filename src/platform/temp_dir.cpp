// The temporary directory from the environment.
#include "platform/temp_dir.h"

#include <cstdlib>

namespace tavro::platform {

std::string temp_directory() {
    const char* tmp = std::getenv("TMPDIR");
    return tmp && *tmp ? std::string(tmp) : std::string("/tmp");
}

}  // namespace tavro::platform
