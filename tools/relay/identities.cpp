#include "tools/relay/identities.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "common/crypto.h"
#include "tools/relay/messages.h"

namespace tavro::relay {

namespace {

constexpr std::string_view kHeader = "tavro-relay-state 1";

std::string hex(std::span<const std::uint8_t> b) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    s.reserve(b.size() * 2);
    for (auto c : b) {
        s += digits[c >> 4];
        s += digits[c & 15];
    }
    return s;
}

std::string token_hash(std::string_view token) {
    return hex(sha256(as_bytes(token)));
}

bool is_hash_hex(std::string_view s) {
    if (s.size() != 64) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

Status write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return err(std::strerror(errno));
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

}  // namespace

Result<Identities> Identities::open(std::optional<std::filesystem::path> state) {
    Identities ids(std::move(state));
    if (!ids.state_) return ids;
    std::ifstream in(*ids.state_, std::ios::binary);
    if (!in) {
        std::error_code ec;
        if (!std::filesystem::exists(*ids.state_, ec) && !ec) return ids;
        return err("cannot read state file " + ids.state_->string());
    }
    std::string line;
    std::size_t n = 0;
    const std::string where = "state file " + ids.state_->string() + " line ";
    while (std::getline(in, line)) {
        ++n;
        if (n == 1) {
            if (line != kHeader) return err(where + "1: not a relay state file");
            continue;
        }
        if (line.size() != 9 + 1 + 64 || line[9] != ' ')
            return err(where + std::to_string(n) + ": malformed");
        std::string id = line.substr(0, 9), hash = line.substr(10);
        if (!is_valid_id(id) || !is_hash_hex(hash))
            return err(where + std::to_string(n) + ": malformed");
        if (ids.ids_.count(id) || ids.by_hash_.count(hash))
            return err(where + std::to_string(n) + ": repeated identity");
        ids.ids_.insert(id);
        ids.by_hash_.emplace(std::move(hash), std::move(id));
    }
    if (n == 0) return err(where + "1: not a relay state file");
    return ids;
}

std::optional<std::string> Identities::lookup(std::string_view token) const {
    auto it = by_hash_.find(token_hash(token));
    if (it == by_hash_.end()) return std::nullopt;
    return it->second;
}

Result<Issued> Identities::issue(std::string* save_error) {
    Issued out;
    for (int attempt = 0; attempt < 1000 && out.id.empty(); ++attempt) {
        std::uint8_t r[4];
        if (!os_random(r)) return err("no random source");
        std::uint32_t v = (std::uint32_t{r[0]} << 24) | (std::uint32_t{r[1]} << 16) |
                          (std::uint32_t{r[2]} << 8) | r[3];
        std::string id = std::to_string(100000000u + v % 900000000u);
        if (!ids_.count(id)) out.id = std::move(id);
    }
    if (out.id.empty()) return err("no free id");
    std::uint8_t secret[32];
    if (!os_random(secret)) return err("no random source");
    out.token = hex(secret);
    wipe(secret, sizeof secret);
    ids_.insert(out.id);
    by_hash_.emplace(token_hash(out.token), out.id);
    if (auto s = save(); !s && save_error) *save_error = s.error();
    return out;
}

Status Identities::save() const {
    if (!state_) return {};
    std::ostringstream text;
    text << kHeader << '\n';
    for (const auto& [hash, id] : by_hash_) text << id << ' ' << hash << '\n';

    const auto& path = *state_;
    auto tmp = path;
    tmp += ".tmp";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return err("open " + tmp.string() + ": " + std::strerror(errno));
    Status w = write_all(fd, text.str());
    if (w && ::fsync(fd) != 0) w = err(std::string("fsync: ") + std::strerror(errno));
    ::close(fd);
    if (!w) {
        ::unlink(tmp.c_str());
        return err("write " + tmp.string() + ": " + w.error());
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        std::string e = std::strerror(errno);
        ::unlink(tmp.c_str());
        return err("rename to " + path.string() + ": " + e);
    }
    auto dir = path.parent_path();
    int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return {};
}

}  // namespace tavro::relay
