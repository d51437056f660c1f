// tavro-frame-seeds DIR: writes frame messages as a host sends them (the host's own tile
// diff, JPEG encoder and message split) into DIR, one file each: the seeds of the fuzz
// target that decodes whole frame messages.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tools/frame-seeds/host_frames.h"

using namespace tavro;

namespace {

bool write_part(const std::filesystem::path& dir, const std::string& name,
                const proto::peer::Frame& part) {
    auto bytes = proto::encode_peer_msg(part);
    if (!bytes.ok()) return false;
    std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes->data()),
              static_cast<std::streamsize>(bytes->size()));
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tavro-frame-seeds DIR\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    struct Stream {
        const char* name;
        std::uint32_t width, height;
        std::uint8_t quality;
    };
    // The host's three qualities, at the sizes a host sends (never wider than 1920).
    const Stream streams[] = {
        {"1920x1080_q70", 1920, 1080, 70},
        {"1280x720_q45", 1280, 720, 45},
        {"800x600_q85", 800, 600, 85},
        {"333x197_q90", 333, 197, 90},  // 4:4:4, edges not on a tile boundary
    };
    bool ok = true;
    for (const Stream& s : streams) {
        testing::HostFrames host;
        auto picture = testing::screen_picture(s.width, s.height, 1);
        const auto first = host.next(picture, s.quality);
        // A line of typing: the next frame changes a strip of a few tile rows only.
        const auto typed = testing::screen_picture(s.width, s.height, 2);
        const std::uint32_t y0 = s.height / 3, y1 = std::min(s.height, y0 + 40);
        for (std::uint32_t y = y0; y < y1; ++y) {
            const std::size_t row = std::size_t{y} * s.width * 4;
            const std::size_t from = row + std::size_t{s.width / 8} * 4;
            std::copy(typed.data.begin() + from, typed.data.begin() + row + s.width * 4 / 2,
                      picture.data.begin() + from);
        }
        const auto change = host.next(picture, s.quality);
        // The first part of the whole first frame, and the changed tiles.
        if (first.empty() || change.empty()) return 1;
        ok = write_part(dir, std::string(s.name) + "_first", first.front()) && ok;
        ok = write_part(dir, std::string(s.name) + "_change", change.front()) && ok;
    }
    if (!ok) std::fprintf(stderr, "tavro-frame-seeds: cannot write into %s\n", argv[1]);
    return ok ? 0 : 1;
}
