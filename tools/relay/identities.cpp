/*
 * Recognises clients by secret tokens: it draws nine-digit ids with random tokens, stores the
 * SHA-256 of each token instead of the token, and finds the id again from that hash. `open` loads
 * or creates the state file, after which `lookup` and `issue` work on two in-memory containers
 * that must stay in step. `issue` updates them first and then calls `append`, which writes at
 * `end_`, the offset behind the last whole line that `parse_state` reported. `end_` moves only
 * after a successful sync, so a failed append leaves the place free for the next one.
 */
#include "tools/relay/identities.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <utility>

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

// Hashes the token's text as the client holds it, not the 32 bytes behind it. `lookup` and `issue`
// both come through here; a change would make the hashes in existing state files match no token.
std::string token_hash(std::string_view token) {
    return hex(sha256(as_bytes(token)));
}

// Upper case is refused because `hex` writes lower case and hashes are compared as text.
bool is_hash_hex(std::string_view s) {
    if (s.size() != 64) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

Status write_all(int fd, std::string_view data) {
    // `write` may take less than it is given: if 60 of 100 bytes go out, the next round sends the
    // other 40.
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

// Writes `text` under a temporary name, syncs it and gives it the name `path`, so that
// nobody ever sees the file half made.
Status write_new_file(const std::filesystem::path& path, const std::string& text) {
    // The temporary file sits beside the target, so the rename stays within one directory and
    // replaces the name in one step.
    auto tmp = path;
    tmp += ".tmp";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return err("open " + tmp.string() + ": " + std::strerror(errno));
    Status w = write_all(fd, text);
    // Synced before the rename; otherwise a crash could leave the final name on a file whose
    // contents never reached the disk.
    if (w && ::fsync(fd) != 0) w = err(std::string("fsync: ") + std::strerror(errno));
    ::close(fd);
    if (!w) {
        ::unlink(tmp.c_str());
        return err("write " + tmp.string() + ": " + w.error());
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        // The error text is taken before `unlink`, which may change `errno`.
        std::string e = std::strerror(errno);
        ::unlink(tmp.c_str());
        return err("rename to " + path.string() + ": " + e);
    }
    // Syncing the directory makes the new name itself durable. A bare file name has an empty
    // parent, which stands for the current directory.
    auto dir = path.parent_path();
    int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return {};
}

}  // namespace

Result<StateText> parse_state(std::string_view text, std::string_view where) {
    StateText out;
    std::set<std::string, std::less<>> ids, hashes;
    std::size_t pos = 0, n = 0;
    const std::string at = std::string(where) + " line ";
    while (pos < text.size()) {
        const std::size_t nl = text.find('\n', pos);
        if (nl == std::string_view::npos) break;  // a torn append: not part of the file
        const std::string_view line = text.substr(pos, nl - pos);
        ++n;
        if (n == 1) {
            if (line != kHeader) return err(at + "1: not a relay state file");
        } else {
            // A line is 74 characters: the id at 0 to 8, a space at 9, the hash from 10. A
            // carriage return before the line break makes it 75 and is refused.
            if (line.size() != 9 + 1 + 64 || line[9] != ' ')
                return err(at + std::to_string(n) + ": malformed");
            std::string id(line.substr(0, 9)), hash(line.substr(10));
            if (!is_valid_id(id) || !is_hash_hex(hash))
                return err(at + std::to_string(n) + ": malformed");
            // Either half repeated is an error, since the maps filled from these entries would
            // silently keep just the first.
            if (ids.count(id) || hashes.count(hash))
                return err(at + std::to_string(n) + ": repeated identity");
            ids.insert(id);
            hashes.insert(hash);
            out.entries.emplace_back(std::move(id), std::move(hash));
        }
        pos = nl + 1;
        // Counts only checked lines with their line breaks. The header takes 20 bytes and each
        // identity 75, so two identities give 170; a torn tail of 30 more bytes leaves this at
        // 170.
        out.whole = pos;
    }
    // Reached by an empty file, and by a header that lacks its line break.
    if (n == 0) return err(at + "1: not a relay state file");
    return out;
}

Result<Identities> Identities::open(std::optional<std::filesystem::path> state) {
    Identities ids(std::move(state));
    // Without a path the identities live in memory alone, and `append` succeeds without writing.
    if (!ids.state_) return ids;
    const auto& path = *ids.state_;
    std::error_code ec;
    if (!std::filesystem::exists(path, ec) && !ec) {
        // A new file starts with its header, written whole before it takes the name.
        if (auto s = write_new_file(path, std::string(kHeader) + "\n"); !s) return err(s.error());
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) return err("cannot read state file " + path.string());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return err("cannot read state file " + path.string());
    auto parsed = parse_state(text, "state file " + path.string());
    // Returns before the file is opened for writing, so a file that does not parse is not
    // truncated.
    if (!parsed) return err(parsed.error());
    for (auto& [id, hash] : parsed->entries) {
        // The id is copied here before the next statement moves it away.
        ids.ids_.insert(id);
        ids.by_hash_.emplace(std::move(hash), std::move(id));
    }
    ids.end_ = parsed->whole;
    ids.fd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    // Not fatal: the loaded identities still serve lookups, and each later `append` returns this
    // stored text.
    if (ids.fd_ < 0) {
        ids.open_error_ = "open " + path.string() + ": " + std::strerror(errno);
    } else if (parsed->whole != text.size() && ::ftruncate(ids.fd_, parsed->whole) != 0) {
        ids.open_error_ = "truncate " + path.string() + ": " + std::strerror(errno);
        ::close(ids.fd_);
        ids.fd_ = -1;
    }
    return ids;
}

// The source's descriptor becomes -1, so its destructor does not close the file the new object now
// owns.
Identities::Identities(Identities&& o) noexcept
    : by_hash_(std::move(o.by_hash_)),
      ids_(std::move(o.ids_)),
      state_(std::move(o.state_)),
      fd_(std::exchange(o.fd_, -1)),
      end_(o.end_),
      open_error_(std::move(o.open_error_)) {}

Identities::~Identities() {
    if (fd_ >= 0) ::close(fd_);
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
        // Maps the draw onto 100000000 to 999999999, so the first digit is never zero. For v =
        // 4294967295 the remainder is 694967295 and the id 794967295. An id already taken leaves
        // `out.id` empty and the loop draws again.
        std::string id = std::to_string(100000000u + v % 900000000u);
        if (!ids_.count(id)) out.id = std::move(id);
    }
    if (out.id.empty()) return err("no free id");
    std::uint8_t secret[32];
    if (!os_random(secret)) return err("no random source");
    out.token = hex(secret);
    wipe(secret, sizeof secret);
    const std::string hash = token_hash(out.token);
    ids_.insert(out.id);
    by_hash_.emplace(hash, out.id);
    // `save_error` is written only on failure, so the caller must pass it in empty. The returned
    // identity is valid either way.
    if (auto s = append(out.id, hash); !s && save_error) *save_error = s.error();
    return out;
}

// One line at the end of the whole lines, synced before the welcome goes out. A write cut
// short is cut off again, so a later line never joins a torn one.
Status Identities::append(const std::string& id, const std::string& hash) {
    if (!state_) return {};
    if (fd_ < 0) return err(open_error_);
    const std::string line = id + ' ' + hash + '\n';
    std::size_t done = 0;
    while (done < line.size()) {
        const ssize_t n =
            ::pwrite(fd_, line.data() + done, line.size() - done, static_cast<off_t>(end_ + done));
        if (n < 0 && errno == EINTR) continue;
        // A write of zero bytes counts as an I/O error, as retrying it could loop forever.
        if (n <= 0) {
            const std::string e = std::strerror(n < 0 ? errno : EIO);
            (void)::ftruncate(fd_, static_cast<off_t>(end_));
            return err("write " + state_->string() + ": " + e);
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fdatasync(fd_) != 0) {
        const std::string e = std::strerror(errno);
        (void)::ftruncate(fd_, static_cast<off_t>(end_));
        return err("sync " + state_->string() + ": " + e);
    }
    // Advanced last: with two identities stored, a third moves it from 170 to 245.
    end_ += line.size();
    return {};
}

}  // namespace tavro::relay
