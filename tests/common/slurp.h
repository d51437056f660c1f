#pragma once
// A whole file as bytes, for tests that check what a program wrote; empty when it cannot be
// read.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace tavro::test {

inline std::string slurp(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

}  // namespace tavro::test
