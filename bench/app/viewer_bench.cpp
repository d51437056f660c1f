// The viewer's frame path on the GUI thread: a 1920x1080 FrameReady with every 64x64 tile
// changed, from the event to the uploaded "remote_screen" texture, per renderer, next to
// the bare decode of the same tiles on the network thread; and a frame with a few changed
// tiles, which must upload only those rectangles.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include "app/viewer.h"
#include "bench/gui/x_window.h"
#include "net/frame_decode.h"
#include "platform/renderer.h"
#include "tests/session/jpeg_fixture.h"
#include "ui/host/host_textures.h"

using namespace tavro;

namespace {

// Times app::apply_frame on prepared frames and counts the texture uploads it causes. One shared
// set of decoded tiles, JPEGs and tile references is built on first use and feeds all the
// benchmarks. The viewer cases go through run, which sets up window, ImGui context, renderer and
// texture store in that order, applies one full frame untimed, then times frames copied from the
// shared set. A counting wrapper between the viewer and the real store supplies the per-frame
// figures. The decode case needs no window and works on the references alone.
constexpr int kW = 1920, kH = 1080, kTile = 64;

// The three vectors run in parallel: index i is the same screen rectangle in each. The grid is 30
// columns by 17 rows, so 510 tiles in row order.
struct Tiles {
    std::vector<DecodedTile> all;  // every tile of the screen, decoded
    std::vector<std::vector<std::uint8_t>> jpegs;
    std::vector<TileRef> refs;  // the same tiles as received
    Tiles() {
        for (int y = 0; y < kH; y += kTile)
            for (int x = 0; x < kW; x += kTile) {
                // Edge tiles are cut to the screen. 1080 is not a multiple of 64, so the last row
                // starts at y = 1024 and is 56 high; 1920 divides evenly into 30 columns.
                const int w = std::min(kTile, kW - x), h = std::min(kTile, kH - y);
                DecodedTile t;
                t.x = x;
                t.y = y;
                t.w = w;
                t.h = h;
                t.rgba.assign(std::size_t(w) * h * 4, static_cast<std::uint8_t>(x + y));
                all.push_back(std::move(t));
                jpegs.push_back(testing::make_jpeg(w, h, false, 80));
            }
        // A second pass, so that each reference is made from a jpegs element after that vector has
        // stopped growing.
        for (std::size_t i = 0; i < all.size(); ++i)
            refs.push_back(TileRef{static_cast<std::uint16_t>(all[i].x),
                                   static_cast<std::uint16_t>(all[i].y),
                                   static_cast<std::uint16_t>(all[i].w),
                                   static_cast<std::uint16_t>(all[i].h), jpegs[i]});
    }
};

// Built once, on the first call. Callers fetch it before their timed loop, which keeps the JPEG
// encoding out of the measurements.
const Tiles& tiles() {
    static const Tiles t;
    return t;
}

// Counts what reaches the renderer's textures.
class Counting final : public app::TextureStore {
  public:
    explicit Counting(std::shared_ptr<app::TextureStore> inner) : inner_(std::move(inner)) {}
    std::optional<std::uint64_t> create(std::string_view n, int w, int h, const std::uint8_t* p,
                                        int s, app::TextureFilter f) override {
        ++creates;
        return inner_->create(n, w, h, p, s, f);
    }
    bool update(std::uint64_t k, int x, int y, int w, int h, const std::uint8_t* p,
                int s) override {
        ++updates;
        pixels += std::uint64_t(w) * h;
        return inner_->update(k, x, y, w, h, p, s);
    }
    bool update_parts(std::uint64_t k, std::span<const app::TexturePart> parts) override {
        // Each part counts as one upload, so the figures mean the same whether the viewer sends
        // rectangles singly or in a batch.
        updates += parts.size();
        for (const auto& p : parts) pixels += std::uint64_t(p.rect.w) * p.rect.h;
        return inner_->update_parts(k, parts);
    }
    std::optional<app::TextureSize> size(std::uint64_t k) const override { return inner_->size(k); }
    void* toolkit_id(std::uint64_t k) const override { return inner_->toolkit_id(k); }
    void free(std::uint64_t k) override { inner_->free(k); }
    std::uint64_t creates = 0, updates = 0, pixels = 0;

  private:
    std::shared_ptr<app::TextureStore> inner_;
};

// Times frames of `changed` tiles on one renderer. A window or renderer that cannot be made marks
// the benchmark as skipped with its error text.
void run(benchmark::State& state, RendererKind kind, std::size_t changed) {
    XWindow xw(window_flags_for(kind), 640, 360);
    if (!xw.win) return state.SkipWithError(xw.error.c_str());
    ImGuiContext* ctx = ImGui::CreateContext();
    {
        // The inner scope makes the renderer and everything built on it go away before the ImGui
        // context is destroyed below; the window, declared first, goes last.
        auto r = make_renderer(kind, false, xw.win.get());
        if (!r) {
            ImGui::DestroyContext(ctx);
            return state.SkipWithError(r.error().c_str());
        }
        auto host = std::make_shared<ui::HostTextures>(r->get(), nullptr);
        auto store = std::make_shared<Counting>(host);
        std::shared_ptr<app::TextureStore> as_store = store;
        auto v = app::new_viewer_state(std::chrono::steady_clock::now());
        double now = 0;
        auto frame = [&](std::size_t n) {
            ev::FrameReady f{1, {}};
            f.frame.width = kW;
            f.frame.height = kH;
            const auto& all = tiles().all;
            // 37 shares no factor with 510, so a full frame takes each tile exactly once, in
            // scattered order. With n = 4 the indices are 0, 37, 74 and 111: columns 0, 7, 14 and
            // 21 of rows 0 to 3, none of them touching.
            for (std::size_t i = 0; i < n; ++i) f.frame.tiles.push_back(all[(i * 37) % all.size()]);
            return f;
        };
        auto first = frame(tiles().all.size());  // the texture exists before timing
        app::apply_frame(v, first, as_store, now, std::chrono::steady_clock::now(), {});
        // Forgets the uploads of the untimed first frame. The creates count is kept, so it still
        // includes that frame's texture.
        store->updates = store->pixels = 0;
        for (auto _ : state) {
            // Building a full frame copies about 8 MB of pixels, which is not the viewer's work,
            // so the clock stops for it.
            state.PauseTiming();
            auto f = frame(changed);
            state.ResumeTiming();
            // The interface clock moves 16 ms per frame, however long the frame really took.
            now += 0.016;
            app::apply_frame(v, f, as_store, now, std::chrono::steady_clock::now(), {});
        }
        // An average over the timed frames. Four full tiles sent one by one give 4 uploads and 4 *
        // 64 * 64 = 16384 pixels.
        state.counters["uploads_per_frame"] =
            static_cast<double>(store->updates) / static_cast<double>(state.iterations());
        state.counters["pixels_per_frame"] =
            static_cast<double>(store->pixels) / static_cast<double>(state.iterations());
        // A total, not an average: growth with the iteration count would mean the texture is being
        // made again.
        state.counters["creates"] = static_cast<double>(store->creates);
        state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(changed));
        // The host store was built on the renderer's raw pointer, so it is detached while the
        // renderer still exists.
        host->detach();
    }
    ImGui::DestroyContext(ctx);
}

void BM_ViewerAllTiles(benchmark::State& state) {
    run(state, static_cast<RendererKind>(state.range(0)), tiles().all.size());
}
BENCHMARK(BM_ViewerAllTiles)
    ->ArgName("renderer")
    ->Arg(static_cast<int>(RendererKind::Software))
    ->Arg(static_cast<int>(RendererKind::OpenGL))
    ->Arg(static_cast<int>(RendererKind::Vulkan))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Four changed tiles: four partial uploads of 64x64, never the whole frame.
void BM_ViewerFewTiles(benchmark::State& state) {
    run(state, static_cast<RendererKind>(state.range(0)), 4);
}
BENCHMARK(BM_ViewerFewTiles)
    ->ArgName("renderer")
    ->Arg(static_cast<int>(RendererKind::Software))
    ->Arg(static_cast<int>(RendererKind::OpenGL))
    ->Arg(static_cast<int>(RendererKind::Vulkan))
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// The network thread's share: decoding the same tiles.
void BM_DecodeSameTiles(benchmark::State& state) {
    const auto& refs = tiles().refs;
    for (auto _ : state) {
        auto f = decode_frame_tiles(1, kW, kH, refs);
        if (!f) state.SkipWithError("refused");
        benchmark::DoNotOptimize(f);
    }
    // Counts tiles, as run does, so the items per second of both sides can be compared directly.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(refs.size()));
}
BENCHMARK(BM_DecodeSameTiles)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
