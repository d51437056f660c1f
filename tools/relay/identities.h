#pragma once
// The relay's identities: 9-digit ids and the SHA-256 of the tokens it issued for them,
// optionally kept in a state file that is replaced atomically on every change.
#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "common/result.h"

namespace tavro::relay {

struct Issued {
    std::string id;
    std::string token;
};

class Identities {
  public:
    // Reads `state` when it exists. A file that does not read is an error, and is left
    // as it is.
    static Result<Identities> open(std::optional<std::filesystem::path> state);

    // The id whose token this is.
    std::optional<std::string> lookup(std::string_view token) const;
    bool known(std::string_view id) const { return ids_.count(std::string(id)) != 0; }
    std::size_t size() const { return ids_.size(); }

    // A fresh id and token. The identity is kept even when the state file cannot be
    // written; that failure comes back as `save_error`.
    Result<Issued> issue(std::string* save_error);

  private:
    explicit Identities(std::optional<std::filesystem::path> state) : state_(std::move(state)) {}
    Status save() const;

    std::map<std::string, std::string> by_hash_;  // hex SHA-256 of token -> id
    std::set<std::string> ids_;
    std::optional<std::filesystem::path> state_;
};

}  // namespace tavro::relay
