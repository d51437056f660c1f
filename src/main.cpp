#include <string>
#include <vector>

#include "startup/run.h"

int main(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    tavro::run(args);
    return 0;
}
