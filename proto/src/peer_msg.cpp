/*
 * Turns a PeerMsg into its binary form and back, and checks cursor images. Encoding first adds up
 * the exact size, refuses a message over the limit, then writes the variant index as one tag byte
 * followed by the fields. Decoding reads the tag, walks the variant's alternatives until the index
 * matches, runs that type's field reader and accepts the result only if the input is used up. The
 * size visitor, the write visitor and the readers describe the same layout three times, so a field
 * added or moved in one must change in all three.
 */
#include "proto/src/peer_msg.h"

#include <algorithm>

#include "common/overload.h"
#include "proto/src/wire.h"

namespace tavro::proto {

namespace {

// Upper limit for the tile slots reserved ahead of reading. A larger count is still read; the
// vector then grows as tiles are appended.
constexpr std::size_t kMaxReserveTiles = 32768;

// Size of a signed value after zigzag mapping, which keeps small negative numbers small: 0, -1, 1,
// -2 become 0, 1, 2, 3, and -32768 becomes 65535. The right shift copies the sign bit, giving all
// ones for a negative value, and the casts to 16 bits drop the bit shifted out at the top. It must
// agree with what write_i16 emits.
std::size_t zz_size(std::int16_t v) {
    return varint_size(static_cast<std::uint16_t>((static_cast<std::uint16_t>(v) << 1) ^
                                                  static_cast<std::uint16_t>(v >> 15)));
}
// A byte string is its length as a varint, then the bytes, so an empty one still costs the size of
// the zero length.
std::size_t str_size(std::size_t n) {
    return varint_size(n) + n;
}

// Exact encoded length, so a too-large message is refused before any copy.
std::size_t encoded_size(const PeerMsg& m) {
    // The leading 1 is the tag byte. The constants added below stand for fields written with put,
    // which take one byte whatever their value.
    return 1 + std::visit(
                   Overload{
                       [](const peer::Hello& v) {
                           return varint_size(v.version) + str_size(v.name.size()) + 1;
                       },
                       [](const peer::Accept& v) {
                           return 2 + varint_size(v.width) + varint_size(v.height);
                       },
                       [](const peer::Frame& v) {
                           std::size_t n = varint_size(v.seq) + varint_size(v.width) +
                                           varint_size(v.height) + varint_size(v.tiles.size());
                           // Tiles carry no separator or total size; the count written before them
                           // is what tells the reader where they end.
                           for (const auto& t : v.tiles)
                               n += varint_size(t.x) + varint_size(t.y) + varint_size(t.w) +
                                    varint_size(t.h) + str_size(t.jpeg.size());
                           return n;
                       },
                       [](const peer::FrameAck& v) { return varint_size(v.seq); },
                       [](const peer::MouseMove& v) { return varint_size(v.x) + varint_size(v.y); },
                       [](const peer::MouseButton&) -> std::size_t { return 2; },
                       [](const peer::Wheel& v) { return zz_size(v.dx) + zz_size(v.dy); },
                       [](const peer::Key& v) { return varint_size(v.scan) + 2; },
                       [](const peer::Chat& v) { return str_size(v.text.size()); },
                       [](const peer::Bye&) -> std::size_t { return 1; },
                       [](const peer::Caps& v) { return varint_size(v.features); },
                       [](const peer::CursorShape& v) {
                           return varint_size(v.id) + varint_size(v.w) + varint_size(v.h) +
                                  varint_size(v.hot_x) + varint_size(v.hot_y) +
                                  str_size(v.rgba.size());
                       },
                       [](const peer::CursorPos& v) {
                           return varint_size(v.x) + varint_size(v.y) + 1 + varint_size(v.shape);
                       },
                   },
                   m);
}

void put(Bytes& out, std::uint8_t b) {
    out.push_back(b);
}

// Writes the fields in the order in which the matching read_fields takes them. There are no field
// names or markers on the wire, so swapping two writes of the same kind would still decode, but
// into the wrong members.
void encode_into(Bytes& out, const PeerMsg& m) {
    // The index is 0 to 12, so it fits one byte. Inserting or reordering alternatives in PeerMsg
    // renumbers the tags and breaks exchange with a peer that uses the old order.
    put(out, static_cast<std::uint8_t>(m.index()));
    std::visit(Overload{
                   [&](const peer::Hello& v) {
                       write_varint(out, v.version);
                       write_byte_string(out, v.name);
                       put(out, v.want_control);
                   },
                   [&](const peer::Accept& v) {
                       put(out, v.ok);
                       put(out, v.control);
                       write_varint(out, v.width);
                       write_varint(out, v.height);
                   },
                   [&](const peer::Frame& v) {
                       write_varint(out, v.seq);
                       write_varint(out, v.width);
                       write_varint(out, v.height);
                       write_varint(out, v.tiles.size());
                       for (const auto& t : v.tiles) {
                           write_varint(out, t.x);
                           write_varint(out, t.y);
                           write_varint(out, t.w);
                           write_varint(out, t.h);
                           write_byte_string(out, t.jpeg);
                       }
                   },
                   [&](const peer::FrameAck& v) { write_varint(out, v.seq); },
                   [&](const peer::MouseMove& v) {
                       write_varint(out, v.x);
                       write_varint(out, v.y);
                   },
                   [&](const peer::MouseButton& v) {
                       put(out, v.button);
                       put(out, v.pressed);
                   },
                   [&](const peer::Wheel& v) {
                       write_i16(out, v.dx);
                       write_i16(out, v.dy);
                   },
                   [&](const peer::Key& v) {
                       write_varint(out, v.scan);
                       put(out, v.extended);
                       put(out, v.pressed);
                   },
                   [&](const peer::Chat& v) { write_byte_string(out, v.text); },
                   [&](const peer::Bye& v) { put(out, v.reason); },
                   [&](const peer::Caps& v) { write_varint(out, v.features); },
                   [&](const peer::CursorShape& v) {
                       write_varint(out, v.id);
                       write_varint(out, v.w);
                       write_varint(out, v.h);
                       write_varint(out, v.hot_x);
                       write_varint(out, v.hot_y);
                       write_byte_string(out, v.rgba);
                   },
                   [&](const peer::CursorPos& v) {
                       write_varint(out, v.x);
                       write_varint(out, v.y);
                       put(out, v.visible);
                       write_varint(out, v.shape);
                   },
               },
               m);
}

// Each reader fills `v` from `r` or returns false; the caller discards a partial value.
#define TAVRO_READ(dst, expr)    \
    do {                         \
        auto tmp_ = (expr);      \
        if (!tmp_) return false; \
        dst = std::move(*tmp_);  \
    } while (0)

// A false return may leave earlier fields already set. That does no harm because read_variant
// passes a local value and drops it on failure.
bool read_fields(WireReader& r, peer::Hello& v) {
    TAVRO_READ(v.version, r.read_u16());
    TAVRO_READ(v.name, r.read_text());
    TAVRO_READ(v.want_control, r.read_choice());
    return true;
}
bool read_fields(WireReader& r, peer::Accept& v) {
    TAVRO_READ(v.ok, r.read_bool());
    TAVRO_READ(v.control, r.read_choice());
    TAVRO_READ(v.width, r.read_u32());
    TAVRO_READ(v.height, r.read_u32());
    return true;
}
// The tile count comes from the peer, so it limits neither memory nor work by itself; the unread
// input does. A count of zero is valid and gives a frame without tiles.
bool read_fields(WireReader& r, peer::Frame& v) {
    TAVRO_READ(v.seq, r.read_u32());
    TAVRO_READ(v.width, r.read_u32());
    TAVRO_READ(v.height, r.read_u32());
    auto count = r.read_varint();
    if (!count) return false;
    // Each tile takes at least five bytes, so a count beyond the unread input cannot be
    // real: reserve only for counts the input could hold.
    if (*count <= r.remaining())
        v.tiles.reserve(
            static_cast<std::size_t>(std::min<std::uint64_t>(*count, kMaxReserveTiles)));
    // The loop runs to the claimed count but stops at the first tile that can't be read. With a
    // count of 1,000,000 and 20 bytes left, nothing is reserved and at most four tiles are read
    // before the input runs out.
    for (std::uint64_t i = 0; i < *count; ++i) {
        Tile t;
        TAVRO_READ(t.x, r.read_u16());
        TAVRO_READ(t.y, r.read_u16());
        TAVRO_READ(t.w, r.read_u16());
        TAVRO_READ(t.h, r.read_u16());
        TAVRO_READ(t.jpeg, r.read_byte_vec());
        v.tiles.push_back(std::move(t));
    }
    return true;
}
bool read_fields(WireReader& r, peer::FrameAck& v) {
    TAVRO_READ(v.seq, r.read_u32());
    return true;
}
bool read_fields(WireReader& r, peer::MouseMove& v) {
    TAVRO_READ(v.x, r.read_u16());
    TAVRO_READ(v.y, r.read_u16());
    return true;
}
// The button number is taken as any byte; its meaning is not checked here or in validate_peer_msg.
bool read_fields(WireReader& r, peer::MouseButton& v) {
    TAVRO_READ(v.button, r.read_u8());
    TAVRO_READ(v.pressed, r.read_bool());
    return true;
}
bool read_fields(WireReader& r, peer::Wheel& v) {
    TAVRO_READ(v.dx, r.read_i16());
    TAVRO_READ(v.dy, r.read_i16());
    return true;
}
bool read_fields(WireReader& r, peer::Key& v) {
    TAVRO_READ(v.scan, r.read_u16());
    TAVRO_READ(v.extended, r.read_bool());
    TAVRO_READ(v.pressed, r.read_bool());
    return true;
}
bool read_fields(WireReader& r, peer::Chat& v) {
    TAVRO_READ(v.text, r.read_text());
    return true;
}
bool read_fields(WireReader& r, peer::Bye& v) {
    TAVRO_READ(v.reason, r.read_u8());
    return true;
}
bool read_fields(WireReader& r, peer::Caps& v) {
    TAVRO_READ(v.features, r.read_u32());
    return true;
}
// Reads the dimensions and the pixels independently. Whether the pixel count fits the width and
// height is left to validate_peer_msg, so a decoded shape may still be inconsistent.
bool read_fields(WireReader& r, peer::CursorShape& v) {
    TAVRO_READ(v.id, r.read_u32());
    TAVRO_READ(v.w, r.read_u16());
    TAVRO_READ(v.h, r.read_u16());
    TAVRO_READ(v.hot_x, r.read_u16());
    TAVRO_READ(v.hot_y, r.read_u16());
    TAVRO_READ(v.rgba, r.read_byte_vec());
    return true;
}
bool read_fields(WireReader& r, peer::CursorPos& v) {
    TAVRO_READ(v.x, r.read_u16());
    TAVRO_READ(v.y, r.read_u16());
    TAVRO_READ(v.visible, r.read_bool());
    TAVRO_READ(v.shape, r.read_u32());
    return true;
}
#undef TAVRO_READ

// Turns the run-time tag into a compile-time index by counting up from I. Tag 3 fails to match 0,
// 1 and 2, then instantiates the FrameAck reader. A tag of 13 or more passes the last alternative
// and ends in the else branch, which returns false and also stops the template recursion.
template <std::size_t I>
bool read_variant(WireReader& r, std::uint32_t tag, PeerMsg& out) {
    if constexpr (I < std::variant_size_v<PeerMsg>) {
        if (tag != I) return read_variant<I + 1>(r, tag, out);
        // Filled separately and moved to out only on success, so a failed read leaves out as it
        // was.
        std::variant_alternative_t<I, PeerMsg> v;
        if (!read_fields(r, v)) return false;
        out = std::move(v);
        return true;
    } else {
        return false;
    }
}

}  // namespace

// The limit check relies on encoded_size matching encode_into byte for byte. If the size came out
// too low, a message over the limit could pass, and the reserve would no longer cover the whole
// write.
Result<Bytes> encode_peer_msg(const PeerMsg& m) {
    const std::size_t n = encoded_size(m);
    if (n > kMaxPeerMsgSize) return err(kErrPeerMsgTooLarge);
    Bytes out;
    out.reserve(n);
    encode_into(out, m);
    return out;
}

// Refuses empty and oversized input before parsing. Bad tag, bad field and leftover bytes all give
// the same error, so the caller can't tell them apart.
Result<PeerMsg> decode_peer_msg(std::span<const std::uint8_t> in) {
    if (in.empty() || in.size() > kMaxPeerMsgSize) return err(kErrPeerMsgDecode);
    WireReader r(in);
    auto tag = r.read_u32();
    PeerMsg out;
    // The order matters: the tag is dereferenced only after it is known to exist, and at_end means
    // something only once the fields are consumed. Without the at_end test, a valid message
    // followed by extra bytes would be accepted.
    if (!tag || !read_variant<0>(r, *tag, out) || !r.at_end()) return err(kErrPeerMsgDecode);
    return out;
}

// Not called by decode_peer_msg, so a receiver has to call it before using a cursor image. Message
// types other than CursorShape pass unchecked.
bool validate_peer_msg(const PeerMsg& m) {
    const auto* c = std::get_if<peer::CursorShape>(&m);
    if (!c) return true;
    // Each side must be 1 to 128 and the buffer must hold exactly four bytes per pixel: 32 by 32
    // needs 4096 bytes, and the largest shape 65536. The hot spot must lie inside the image, so
    // for a width of 32 hot_x is at most 31.
    return c->w >= 1 && c->w <= 128 && c->h >= 1 && c->h <= 128 &&
           c->rgba.size() == static_cast<std::size_t>(c->w) * c->h * 4 && c->hot_x < c->w &&
           c->hot_y < c->h;
}

}  // namespace tavro::proto
