#pragma once
// The host's six-digit one-time password, in its display form "ddd-ddd".
#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace tavro {

// A fresh password from the system random source. Never the fixed open-mode password.
// When no random source works the process stops with a fatal error: a password derived
// from anything guessable would be a login anyone can reproduce.
std::string new_one_time_password();

// The generator behind it, drawing from `fill` (false = the source failed).
using RandomFill = std::function<bool(std::span<std::uint8_t>)>;
std::string one_time_password_from(const RandomFill& fill);

}  // namespace tavro
