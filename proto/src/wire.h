#pragma once
// Varint (LEB128) primitives of the peer message codec. Readers never read past their
// input and never reserve more than the unread input could fill.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/crypto.h"

namespace tavro::proto {

// Cursor over one input buffer; every read either succeeds whole or returns nullopt.
class WireReader {
  public:
    explicit WireReader(std::span<const std::uint8_t> in) : in_(in) {}

    std::size_t remaining() const { return in_.size() - pos_; }
    bool at_end() const { return pos_ == in_.size(); }

    std::optional<std::uint8_t> read_u8();
    std::optional<bool> read_bool();
    // Unsigned LEB128 of at most `max_bytes` bytes whose last allowed byte is at most
    // `last_max` (continuation bit included).
    std::optional<std::uint64_t> read_varint_limited(int max_bytes, std::uint8_t last_max);
    // 64-bit varint, 1 to 10 bytes.
    std::optional<std::uint64_t> read_varint() { return read_varint_limited(10, 1); }
    std::optional<std::uint16_t> read_u16();
    std::optional<std::uint32_t> read_u32();
    std::optional<std::int16_t> read_i16();
    // A u32 that must be 0 or 1.
    std::optional<std::uint8_t> read_choice();
    std::optional<Bytes> read_byte_vec();
    // len-prefixed strict UTF-8.
    std::optional<std::string> read_text();

  private:
    std::span<const std::uint8_t> in_;
    std::size_t pos_ = 0;
};

void write_varint(Bytes& out, std::uint64_t v);
inline void write_i16(Bytes& out, std::int16_t v) {
    const auto u = static_cast<std::uint16_t>((static_cast<std::uint16_t>(v) << 1) ^
                                              static_cast<std::uint16_t>(v >> 15));
    write_varint(out, u);
}
// len then the bytes; used for texts and byte vectors alike.
void write_byte_string(Bytes& out, std::span<const std::uint8_t> bytes);
inline void write_byte_string(Bytes& out, std::string_view s) {
    write_byte_string(out, as_bytes(s));
}
// Number of bytes write_varint emits for `v`.
constexpr std::size_t varint_size(std::uint64_t v) {
    std::size_t n = 1;
    while (v >= 0x80) {
        v >>= 7;
        ++n;
    }
    return n;
}

}  // namespace tavro::proto
