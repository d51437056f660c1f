// Texture handles over the GUI's texture manager: a handle outliving its manager only
// forgets its key.
#include "app/gui_port.h"

namespace tavro::app {

// Fallback for managers without a batched transfer. The update stands before "&& ok" so that a
// failed part does not keep later ones from being written.
bool TextureStore::update_parts(std::uint64_t key, std::span<const TexturePart> parts) {
    bool ok = true;
    for (const TexturePart& p : parts)
        ok = update(key, p.rect.x, p.rect.y, p.rect.w, p.rect.h, p.rgba, p.stride) && ok;
    return ok;
}

Texture& Texture::operator=(Texture&& o) noexcept {
    if (this != &o) {
        // Frees the texture held so far before taking over the other. Without the self-assignment
        // test this would free the very texture being kept.
        reset();
        store_ = std::move(o.store_);
        key_ = o.key_;
        o.key_ = 0;
    }
    return *this;
}

TextureSize Texture::size() const {
    // Locking keeps the manager alive for the length of the call; an empty handle or a vanished
    // manager falls through to 0 x 0.
    if (auto s = store_.lock(); s && key_)
        if (auto sz = s->size(key_)) return *sz;
    return {};
}

void* Texture::toolkit_id() const {
    if (auto s = store_.lock(); s && key_) return s->toolkit_id(key_);
    return nullptr;
}

bool Texture::update(int x, int y, int width, int height, const std::uint8_t* rgba,
                     int stride) const {
    if (auto s = store_.lock(); s && key_)
        return s->update(key_, x, y, width, height, rgba, stride);
    return false;
}

bool Texture::update_parts(std::span<const TexturePart> parts) const {
    if (auto s = store_.lock(); s && key_) return s->update_parts(key_, parts);
    return false;
}

void Texture::reset() {
    if (key_)
        if (auto s = store_.lock()) s->free(key_);
    // Clearing the key makes a second reset, such as the destructor's, do nothing.
    key_ = 0;
    store_.reset();
}

Texture load_texture(const std::shared_ptr<TextureStore>& store, std::string_view name, int width,
                     int height, const std::uint8_t* rgba, TextureFilter filter) {
    if (!store || width <= 0 || height <= 0 || !rgba) return {};
    auto key = store->create(name, width, height, rgba, width * 4, filter);
    // Key 0 counts as a refusal, since Texture uses 0 to mean an empty handle.
    if (!key || *key == 0) return {};
    return Texture(store, *key);
}

}  // namespace tavro::app
