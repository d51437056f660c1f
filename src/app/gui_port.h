#pragma once
// What the application core needs of the GUI host, and nothing more: the frame's clock,
// the window's facts and commands, repaint requests, textures with partial uploads, and
// the name of the renderer that draws.
// The GUI host implements it over its frame; the core's tests implement it with a fake,
// so the per-frame logic runs without a window.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tavro::app {

struct RectF {
    float x = 0, y = 0, w = 0, h = 0;  // points
};

struct RectI {
    int x = 0, y = 0, w = 0, h = 0;  // pixels
};

// A rectangle of a texture and the pixels that go there: straight RGBA rows, `stride`
// bytes apart, from the rectangle's top-left pixel.
struct TexturePart {
    RectI rect;
    const std::uint8_t* rgba = nullptr;
    int stride = 0;
};

// The current window as the GUI host reports it; a fact it cannot tell is absent.
struct WindowFacts {
    std::optional<bool> focused, minimized, maximized, fullscreen;
    std::optional<RectF> inner, outer;             // points
    std::optional<float> native_pixels_per_point;  // physical pixels per window unit
    float pixels_per_point = 1;                    // native scale times the zoom
    std::uintptr_t native_window = 0;              // the window's system handle; 0 unknown
};

enum class TextureFilter : std::uint8_t { Linear, Nearest };

struct TextureSize {
    int width = 0, height = 0;
    bool operator==(const TextureSize&) const = default;
};

// The GUI toolkit's texture manager. Straight RGBA rows, `stride` bytes apart. Every
// texture is clamped at its edges and has no mipmaps.
class TextureStore {
  public:
    virtual ~TextureStore() = default;
    // A new texture; the name is for diagnostics only (two textures may share it).
    virtual std::optional<std::uint64_t> create(std::string_view name, int width, int height,
                                                const std::uint8_t* rgba, int stride,
                                                TextureFilter filter) = 0;
    // Writes a rectangle of the texture; false when it does not fit or the key is gone.
    virtual bool update(std::uint64_t key, int x, int y, int width, int height,
                        const std::uint8_t* rgba, int stride) = 0;
    // Several rectangles, each from pixels of its own, in order (a later one over an earlier
    // one), in one transfer where the toolkit can.
    virtual bool update_parts(std::uint64_t key, std::span<const TexturePart> parts);
    // The size the manager reports; nothing for an unknown key.
    virtual std::optional<TextureSize> size(std::uint64_t key) const = 0;
    // What the drawing code hands the toolkit to draw it.
    virtual void* toolkit_id(std::uint64_t key) const = 0;
    virtual void free(std::uint64_t key) = 0;
};

// One texture, returned to its manager when released. Move-only.
class Texture {
  public:
    Texture() = default;
    Texture(std::weak_ptr<TextureStore> store, std::uint64_t key)
        : store_(std::move(store)), key_(key) {}
    Texture(Texture&& o) noexcept : store_(std::move(o.store_)), key_(o.key_) { o.key_ = 0; }
    Texture& operator=(Texture&& o) noexcept;
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;
    ~Texture() { reset(); }

    explicit operator bool() const { return key_ != 0; }
    std::uint64_t key() const { return key_; }
    // The manager's size of it (0 x 0 when it reports none).
    TextureSize size() const;
    void* toolkit_id() const;
    bool update(int x, int y, int width, int height, const std::uint8_t* rgba, int stride) const;
    bool update_parts(std::span<const TexturePart> parts) const;
    void reset();

  private:
    std::weak_ptr<TextureStore> store_;
    std::uint64_t key_ = 0;
};

// Registers an image as a texture; an empty handle when the manager refuses it.
Texture load_texture(const std::shared_ptr<TextureStore>& store, std::string_view name, int width,
                     int height, const std::uint8_t* rgba,
                     TextureFilter filter = TextureFilter::Linear);

// The part of the GUI context that outlives a frame and may be shared: its texture
// manager and its repaint request, which any thread may call.
struct GuiContext {
    std::shared_ptr<TextureStore> textures;
    std::function<void()> repaint;
};

// The GUI host as one frame sees it. Valid only during the frame that hands it out, on
// the GUI thread.
class GuiPort {
  public:
    virtual ~GuiPort() = default;
    virtual GuiContext context() = 0;
    // The toolkit's input time of this frame, seconds.
    virtual double input_time() = 0;
    virtual WindowFacts window() = 0;
    virtual void request_repaint() = 0;
    virtual void request_repaint_after(double seconds) = 0;
    // Window commands, carried out after the frame.
    virtual void set_minimized(bool minimized) = 0;
    virtual void focus() = 0;
    // Flashes the taskbar entry until the window is focused.
    virtual void request_attention() = 0;
    // Stops that flashing at once (the user answered elsewhere, as on the card).
    virtual void cancel_attention() = 0;
    virtual void set_fullscreen(bool on) = 0;
    // The toolkit's memory (window placement and the like) as text.
    virtual std::string gui_memory() = 0;
    // Registers the named font families ("ui-semibold", "ui-bold") with the toolkit.
    virtual void install_fonts() = 0;
    // The name of the renderer that draws the window ("vulk", "warp", "opgl" or "soft"), for
    // the screenshot run's description; empty where no renderer draws (headless frames).
    virtual std::string renderer_name() { return {}; }
};

}  // namespace tavro::app
