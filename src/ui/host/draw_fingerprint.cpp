/*
 * Folds the draw data into one 64-bit value, strictly in order, so the same triangles in another
 * order give another result. Buffers are hashed by content, textures and callbacks only by handle,
 * so new texels in an existing texture leave the value unchanged.
 */
#include "ui/host/draw_fingerprint.h"

#include <imgui.h>

#include <cstring>

namespace tavro::ui {

namespace {

struct Hasher {
    std::uint64_t h = 0x9E3779B97F4A7C15ull;
    void word(std::uint64_t w) {
        h ^= w + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
        h *= 0xBF58476D1CE4E5B9ull;
        h ^= h >> 31;
    }
    void bytes(const void* p, std::size_t n) {
        const auto* b = static_cast<const unsigned char*>(p);
        std::size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            std::uint64_t w;
            // memcpy because the buffer need not be aligned for 8-byte reads.
            std::memcpy(&w, b + i, 8);
            word(w);
        }
        // The tail starts from the length, so zero bytes at the end still count: 10 bytes make one
        // full word, then 10 shifted left by 16 with the last two bytes below it.
        std::uint64_t tail = n;
        for (; i < n; ++i) tail = (tail << 8) | b[i];
        word(tail);
    }
    template <class T>
    void value(const T& v) {
        bytes(&v, sizeof v);
    }
};

}  // namespace

std::uint64_t draw_fingerprint(const ImDrawData& dd) {
    Hasher h;
    h.value(dd.DisplayPos);
    h.value(dd.DisplaySize);
    h.value(dd.FramebufferScale);
    h.value(dd.CmdListsCount);
    for (int n = 0; n < dd.CmdListsCount; ++n) {
        const ImDrawList* l = dd.CmdLists[n];
        h.bytes(l->VtxBuffer.Data,
                static_cast<std::size_t>(l->VtxBuffer.Size) * sizeof(ImDrawVert));
        h.bytes(l->IdxBuffer.Data, static_cast<std::size_t>(l->IdxBuffer.Size) * sizeof(ImDrawIdx));
        for (const ImDrawCmd& c : l->CmdBuffer) {
            h.value(c.ClipRect);
            h.value(reinterpret_cast<std::uintptr_t>(c.TextureId));
            h.value(c.VtxOffset);
            h.value(c.IdxOffset);
            h.value(c.ElemCount);
            h.value(reinterpret_cast<std::uintptr_t>(c.UserCallback));
        }
    }
    return h.h;
}

}  // namespace tavro::ui
