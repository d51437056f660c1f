#pragma once
// The screens of the Sessions, Chat and File-transfer pages as App states, drawn the way
// the window shows them (the rail's place at the left, the page header above, the page in
// the central panel's area), for the tests and the screenshot program. Each scene fills a
// bare App: a link without a network thread (its commands kept on a channel the scene
// holds) or the preview's sample lists.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "net/clock.h"
#include "tests/app/fixture.h"
#include "ui/art/theme.h"
#include "ui/host/offscreen.h"

namespace tavro::test {

struct Scene {
    std::string name;
    Page page = Page::Sessions;
    bool link = true;  // false: preview mode
    std::function<void(app::App&)> fill;
};

// Every screen the pages show.
const std::vector<Scene>& session_scenes();
const Scene& scene_named(const std::string& name);

// An App for drawing: a link whose commands land on `commands`, or preview mode.
struct SceneApp {
    std::unique_ptr<app::App> app;
    std::optional<Receiver<NetCmd>> commands;
    std::vector<NetCmd> sent();
};
SceneApp make_scene_app(const Scene& scene, const Clock& clock, Lang lang, bool dark);

// The preview's sample lists (the same values preview mode starts with).
void fill_sample_sessions(app::App& app);
void fill_sample_chat(app::App& app);
void fill_sample_files(app::App& app);

// Draws the app's page (or `as`) into the whole window of `o`: the page gets the central
// panel's area of a window with a closed rail.
void draw_page(ui::OffscreenUi& o, app::App& app, app::GuiPort& gui, const ui::Theme& th,
               std::optional<Page> as = std::nullopt);
// The rectangle the page is drawn into.
ui::Rect page_rect(const ui::OffscreenUi& o);

}  // namespace tavro::test
