#pragma once
// The GUI host's texture manager as the application core sees it: textures by key over
// the renderer, each with its size and filter. The host detaches it before the renderer
// goes, so a texture released later is only forgotten.
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

#include "app/gui_port.h"
#include "platform/renderer.h"
#include "ui/host/damage.h"

namespace tavro::ui {

class HostTextures final : public app::TextureStore {
  public:
    // `changes` (may be null) hears of every texture made, written and freed.
    HostTextures(Renderer* renderer, TextureChanges* changes)
        : renderer_(renderer), log_(changes) {}

    std::optional<std::uint64_t> create(std::string_view name, int width, int height,
                                        const std::uint8_t* rgba, int stride,
                                        app::TextureFilter filter) override;
    bool update(std::uint64_t key, int x, int y, int width, int height, const std::uint8_t* rgba,
                int stride) override;
    bool update_parts(std::uint64_t key, std::span<const app::TexturePart> parts) override;
    std::optional<app::TextureSize> size(std::uint64_t key) const override;
    void* toolkit_id(std::uint64_t key) const override;
    void free(std::uint64_t key) override;

    // Frees every texture and forgets the renderer.
    void detach();
    std::size_t count() const { return textures_.size(); }
    // Grows with every create, update and free: what a drawn frame may show changed.
    std::uint64_t changes() const { return changes_; }

  private:
    struct Entry {
        TextureId id = nullptr;
        int width = 0, height = 0;
        std::string name;
    };
    Renderer* renderer_;
    TextureChanges* log_;
    std::unordered_map<std::uint64_t, Entry> textures_;
    std::uint64_t next_ = 1;
    std::uint64_t changes_ = 0;
};

}  // namespace tavro::ui
