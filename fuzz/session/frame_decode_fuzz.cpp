// Whole frame messages as a viewer receives them, JPEG tiles and all, at real sizes: the
// peer message decoder, then the frame's limits and every tile's JPEG on one session's
// decoder (its buffer pool and its workers), kept from input to input as a session keeps
// it from frame to frame. A frame taken holds exactly its tiles' pixels, opaque; and a
// frame refused leaves nothing behind: a good frame still decodes afterwards, on this
// thread and on the workers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <variant>

#include "net/frame_decode.h"
#include "proto/src/peer_msg.h"
#include "tools/frame-seeds/host_frames.h"

namespace {

using namespace tavro;

void check_taken(const proto::peer::Frame& f, const DecodedFrame& d) {
    if (d.tiles.size() != f.tiles.size() || d.seq != f.seq || d.width != f.width ||
        d.height != f.height)
        std::abort();
    for (std::size_t i = 0; i < d.tiles.size(); ++i) {
        const DecodedTile& t = d.tiles[i];
        const proto::Tile& in = f.tiles[i];
        if (t.x != in.x || t.y != in.y || t.w != in.w || t.h != in.h) std::abort();
        if (t.x + t.w > d.width || t.y + t.h > d.height) std::abort();
        if (t.rgba.size() != std::size_t{t.w} * t.h * 4) std::abort();
        for (std::size_t p = 3; p < t.rgba.size(); p += 4)
            if (t.rgba[p] != 255) std::abort();
    }
}

// Good frames of a 640 x 480 screen from the host's encoder: one strip alone (decoded on
// this thread) and the whole screen (on the workers).
struct GoodFrames {
    proto::peer::Frame lone, whole;
    GoodFrames() {
        testing::HostFrames host;
        auto parts = host.next(testing::screen_picture(640, 480, 7));
        if (parts.size() != 1 || parts[0].tiles.size() < FrameDecoder::kParallelTiles) std::abort();
        whole = parts[0];
        lone = proto::peer::Frame{whole.seq, whole.width, whole.height, {whole.tiles[0]}};
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static FrameDecoder decoder;
    static const GoodFrames good;
    auto msg = proto::decode_peer_msg({data, size});
    if (msg.ok()) {
        if (const auto* f = std::get_if<proto::peer::Frame>(&*msg)) {
            auto d = decode_frame_tiles(f->seq, f->width, f->height, f->tiles, &decoder);
            if (d) check_taken(*f, *d);
        }
    }
    for (const proto::peer::Frame* f : {&good.lone, &good.whole}) {
        auto d = decode_frame_tiles(f->seq, f->width, f->height, f->tiles, &decoder);
        if (!d) std::abort();
        check_taken(*f, *d);
    }
    return 0;
}
