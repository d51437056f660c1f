/*
 * Decodes and encodes the varint-based fields of peer messages. The reads share one cursor and
 * build on read_u8 and read_varint_limited, which move it only on success. A composite read can
 * still fail after its first part was consumed, so decoding should stop at the first nullopt.
 */
#include "proto/src/wire.h"

#include "common/text.h"

namespace tavro::proto {

std::optional<std::uint8_t> WireReader::read_u8() {
    if (at_end()) return std::nullopt;
    return in_[pos_++];
}

std::optional<bool> WireReader::read_bool() {
    auto b = read_u8();
    if (!b || *b > 1) return std::nullopt;
    return *b == 1;
}

// Gathers 7 bits per byte, low group first: AC 02 gives 0x2C + (2 << 7) = 300. The cursor is
// committed only at the final byte, so truncated or oversized input leaves it in place.
std::optional<std::uint64_t> WireReader::read_varint_limited(int max_bytes, std::uint8_t last_max) {
    std::uint64_t v = 0;
    std::size_t p = pos_;
    for (int i = 0; i < max_bytes; ++i) {
        if (p == in_.size()) return std::nullopt;
        const std::uint8_t b = in_[p++];
        if (i == max_bytes - 1 && b > last_max) return std::nullopt;
        v |= static_cast<std::uint64_t>(b & 0x7F) << (7 * i);
        if (!(b & 0x80)) {
            pos_ = p;
            return v;
        }
    }
    return std::nullopt;
}

std::optional<std::uint16_t> WireReader::read_u16() {
    // Two full bytes carry 14 bits and a third of at most 3 adds two more, so the largest value is
    // 65535 and the cast loses nothing.
    auto v = read_varint_limited(3, 3);
    if (!v) return std::nullopt;
    return static_cast<std::uint16_t>(*v);
}

std::optional<std::uint32_t> WireReader::read_u32() {
    auto v = read_varint_limited(5, 15);
    if (!v) return std::nullopt;
    return static_cast<std::uint32_t>(*v);
}

std::optional<std::int16_t> WireReader::read_i16() {
    auto u = read_u16();
    if (!u) return std::nullopt;
    // Undoes zigzag coding, where the low bit is the sign: 3 becomes 1 ^ -1 = -2, and 4 becomes 2.
    return static_cast<std::int16_t>(static_cast<std::uint16_t>((*u >> 1) ^ -(*u & 1)));
}

std::optional<std::uint8_t> WireReader::read_choice() {
    auto v = read_u32();
    if (!v || *v > 1) return std::nullopt;
    return static_cast<std::uint8_t>(*v);
}

std::optional<Bytes> WireReader::read_byte_vec() {
    // A length beyond the unread input fails before anything is allocated.
    auto len = read_varint();
    // Compared as 64-bit before narrowing, so a huge length cannot shrink into a plausible one.
    if (!len || *len > remaining()) return std::nullopt;
    const auto n = static_cast<std::size_t>(*len);
    const auto* p = in_.data() + pos_;
    pos_ += n;
    return Bytes(p, p + n);
}

std::optional<std::string> WireReader::read_text() {
    auto len = read_varint();
    if (!len || *len > remaining()) return std::nullopt;
    const auto n = static_cast<std::size_t>(*len);
    std::string_view s(reinterpret_cast<const char*>(in_.data() + pos_), n);
    if (!is_valid_utf8(s)) return std::nullopt;
    pos_ += n;
    return std::string(s);
}

void write_varint(Bytes& out, std::uint64_t v) {
    while (v >= 0x80) {
        // The cast keeps the low 7 bits plus the continuation bit: 300 writes AC, then 02. Zero
        // still writes one byte.
        out.push_back(static_cast<std::uint8_t>(v | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<std::uint8_t>(v));
}

// The bytes must not point into out, since growing it could invalidate them.
void write_byte_string(Bytes& out, std::span<const std::uint8_t> bytes) {
    write_varint(out, bytes.size());
    out.insert(out.end(), bytes.begin(), bytes.end());
}

}  // namespace tavro::proto
