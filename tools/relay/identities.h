#pragma once
// The relay's identities: 9-digit ids and the SHA-256 of the tokens it issued for them,
// optionally kept in a state file: a header line, then one "<id> <hash>" line for each
// identity, each new one appended and synced on its own (never a rewrite of the file).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"

namespace tavro::relay {

struct Issued {
    std::string id;
    std::string token;
};

// What a state file holds: its identities, and how many of its bytes are whole lines. A
// last line without its line break is the end of an append that a crash cut short: it is
// not an identity, and the next append replaces it.
struct StateText {
    std::vector<std::pair<std::string, std::string>> entries;  // id, hex SHA-256 of token
    std::size_t whole = 0;
};

// Reads the text of a state file; errors name the line ("<where> line <n>: ...").
Result<StateText> parse_state(std::string_view text, std::string_view where);

class Identities {
  public:
    // Reads `state` when it exists, or creates it. A file that does not read is an error,
    // and is left as it is.
    static Result<Identities> open(std::optional<std::filesystem::path> state);

    Identities(Identities&& o) noexcept;
    Identities& operator=(Identities&&) = delete;
    Identities(const Identities&) = delete;
    ~Identities();

    // The id whose token this is.
    std::optional<std::string> lookup(std::string_view token) const;
    bool known(std::string_view id) const { return ids_.count(std::string(id)) != 0; }
    std::size_t size() const { return ids_.size(); }

    // A fresh id and token. The identity is kept even when the state file cannot be
    // written; that failure comes back as `save_error`.
    Result<Issued> issue(std::string* save_error);

  private:
    explicit Identities(std::optional<std::filesystem::path> state) : state_(std::move(state)) {}
    Status append(const std::string& id, const std::string& hash);

    std::map<std::string, std::string> by_hash_;  // hex SHA-256 of token -> id
    std::set<std::string> ids_;
    std::optional<std::filesystem::path> state_;
    int fd_ = -1;             // the state file, open for the appends
    std::uint64_t end_ = 0;   // its length in whole lines
    std::string open_error_;  // why it could not be opened for writing
};

}  // namespace tavro::relay
