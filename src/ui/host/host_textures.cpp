/*
 * Maps numeric keys to renderer textures and hands pixel data on to the renderer. A successful
 * create stores the renderer's id and the size under a new key; later calls look the key up first,
 * so an unknown or freed key is refused or ignored. Creates, writes and frees also reach the
 * change log when there is one. After detach the table is empty and the renderer pointer null, so
 * creates and updates fail and a free does nothing.
 */
#include "ui/host/host_textures.h"

#include <algorithm>
#include <vector>

namespace tavro::ui {

std::optional<std::uint64_t> HostTextures::create(std::string_view name, int width, int height,
                                                  const std::uint8_t* rgba, int stride,
                                                  app::TextureFilter filter) {
    // The stride is in bytes and must cover a whole RGBA row: a width of 3 needs at least 12.
    if (!renderer_ || width <= 0 || height <= 0 || !rgba || stride < width * 4) return std::nullopt;
    const TextureFilter f =
        filter == app::TextureFilter::Nearest ? TextureFilter::Nearest : TextureFilter::Linear;
    Result<TextureId> id = [&]() -> Result<TextureId> {
        if (stride == width * 4) return renderer_->create_texture(width, height, rgba, f);
        // Renderers take packed rows at creation; repack a strided source.
        std::vector<std::uint8_t> packed(static_cast<std::size_t>(width) * height * 4);
        // With width 3 and stride 16, row 2 is read from byte 32 and written to byte 24.
        for (int y = 0; y < height; ++y)
            std::copy_n(rgba + static_cast<std::size_t>(y) * stride, std::size_t(width) * 4,
                        packed.data() + static_cast<std::size_t>(y) * width * 4);
        return renderer_->create_texture(width, height, packed.data(), f);
    }();
    if (!id) return std::nullopt;
    if (log_) log_->created(*id, width, height);
    // Keys count up from 1 and are not reused after a free, so a stale key finds nothing instead
    // of a newer texture.
    const std::uint64_t key = next_++;
    ++changes_;
    textures_[key] = Entry{*id, width, height, std::string(name)};
    return key;
}

bool HostTextures::update(std::uint64_t key, int x, int y, int width, int height,
                          const std::uint8_t* rgba, int stride) {
    auto it = textures_.find(key);
    if (!renderer_ || it == textures_.end()) return false;
    ++changes_;
    if (log_) log_->updated(it->second.id, {x, y, width, height});
    return renderer_->update_texture(it->second.id, x, y, width, height, rgba, stride).ok();
}

bool HostTextures::update_parts(std::uint64_t key, std::span<const app::TexturePart> parts) {
    auto it = textures_.find(key);
    if (!renderer_ || it == textures_.end()) return false;
    std::vector<TexturePart> ps;
    ps.reserve(parts.size());
    for (const app::TexturePart& p : parts)
        ps.push_back({{p.rect.x, p.rect.y, p.rect.w, p.rect.h}, p.rgba, p.stride});
    ++changes_;
    if (log_)
        for (const TexturePart& p : ps) log_->updated(it->second.id, p.rect);
    return renderer_->update_texture_parts(it->second.id, ps).ok();
}

std::optional<app::TextureSize> HostTextures::size(std::uint64_t key) const {
    auto it = textures_.find(key);
    if (it == textures_.end()) return std::nullopt;
    return app::TextureSize{it->second.width, it->second.height};
}

void* HostTextures::toolkit_id(std::uint64_t key) const {
    auto it = textures_.find(key);
    return it == textures_.end() ? nullptr : it->second.id;
}

void HostTextures::free(std::uint64_t key) {
    auto it = textures_.find(key);
    if (it == textures_.end()) return;
    if (renderer_) renderer_->destroy_texture(it->second.id);
    if (log_) log_->destroyed(it->second.id);
    textures_.erase(it);
    ++changes_;
}

void HostTextures::detach() {
    // The renderer must still be alive here, and the ids are needed for both loops, so the table
    // is cleared last.
    if (renderer_)
        for (auto& [key, e] : textures_) renderer_->destroy_texture(e.id);
    if (log_)
        for (auto& [key, e] : textures_) log_->destroyed(e.id);
    textures_.clear();
    renderer_ = nullptr;
    log_ = nullptr;
}

}  // namespace tavro::ui
