/*
 * Checks the decisions behind renderer start-up as plain functions over strings and adapter
 * descriptions, without opening a device. choose_renderer turns the parsed option and the raw
 * arguments into a backend, and plan_relaunch gives the next renderer and its command line after a
 * failure, or nothing when the chain ends. adapter_rank scores one Vulkan adapter, and
 * select_adapter applies that score to a list. active_renderer and chosen_adapter report state
 * that outlives a single call, so the order of calls matters in the tests that read them.
 */
#include "startup/renderer_choice.h"

#include <gtest/gtest.h>

#include "platform/gpu_adapter.h"

using namespace tavro;

TEST(RendererChoice, Table) {
    struct Case {
        std::optional<std::string> renderer;
        // The raw arguments are passed beside the parsed name because the fallback flag depends on
        // them: --renderer-auto is honoured before or after the renderer option.
        std::vector<std::string> args;
        RendererKind kind;
        bool force_soft;
        const char* name;
        bool fallback;
    };
    // Fallback is on when no renderer was named or when --renderer-auto is present. An empty name
    // still counts as named, so the last row gets Vulkan without fallback. warp is Vulkan with
    // force_soft set, not a backend of its own.
    const Case cases[] = {
        {std::nullopt, {}, RendererKind::Vulkan, false, "vulk", true},
        {"warp", {"--renderer=warp"}, RendererKind::Vulkan, true, "warp", false},
        {"warp", {"--renderer-auto", "--renderer=WARP"}, RendererKind::Vulkan, true, "warp", true},
        {"opgl", {"--renderer=opgl"}, RendererKind::OpenGL, false, "opgl", false},
        {"soft",
         {"--renderer=soft", "--renderer-auto"},
         RendererKind::Software,
         false,
         "soft",
         true},
        {"abc", {"--renderer=abc", "--renderer-auto"}, RendererKind::Vulkan, false, "vulk", true},
        {"", {"--renderer="}, RendererKind::Vulkan, false, "vulk", false},
    };
    for (const auto& c : cases) {
        const auto r = choose_renderer(c.renderer, c.args);
        EXPECT_EQ(r.kind, c.kind) << r.requested;
        EXPECT_EQ(r.force_soft, c.force_soft) << r.requested;
        EXPECT_EQ(r.name, c.name) << r.requested;
        EXPECT_EQ(r.auto_fallback, c.fallback) << r.requested;
        // requested keeps the text as given: for abc it stays abc while name becomes vulk.
        EXPECT_EQ(r.requested, c.renderer.value_or("vulk"));
    }
    EXPECT_EQ(active_renderer(), "vulk");  // the first choice stays
}

TEST(RendererChoice, RelaunchPlans) {
    using V = std::vector<std::string>;
    // Flattens a plan into one comparable string: the next renderer, a bar, then every argument
    // followed by a space. An absent plan becomes "fatal".
    auto next = [](bool autof, V args) {
        auto p = plan_relaunch(autof, args);
        return p ? p->next + "|" +
                       [&] {
                           std::string s;
                           for (auto& a : p->args) s += a + " ";
                           return s;
                       }()
                 : std::string("fatal");
    };
    // No renderer argument counts as vulk, the head of the chain; the next two checks walk it from
    // opgl to soft and then to the end.
    EXPECT_EQ(next(true, {}), "opgl|--renderer=opgl --renderer-auto ");
    EXPECT_EQ(next(true, {"--renderer=opgl", "--renderer-auto"}),
              "soft|--renderer=soft --renderer-auto ");
    EXPECT_EQ(next(true, {"--renderer=soft", "--renderer-auto"}), "fatal");
    EXPECT_EQ(next(false, {"--renderer=warp"}), "fatal");
    // The current renderer is read from the arguments without regard to case, and warp continues
    // at opgl just as vulk does.
    EXPECT_EQ(next(true, {"--renderer=WARP", "--renderer-auto"}),
              "opgl|--renderer=opgl --renderer-auto ");
    // An unknown name has no successor, even though choose_renderer would run it as Vulkan.
    EXPECT_EQ(next(true, {"--renderer=abc", "--renderer-auto"}), "fatal");
    EXPECT_EQ(next(true, {"--renderer=xxxx", "--renderer-auto"}), "fatal");
    // Old renderer options are dropped and the new pair goes at the end, so relaunching repeatedly
    // does not pile them up.
    EXPECT_EQ(next(true, {"--renderer-auto", "--fps"}),
              "opgl|--fps --renderer=opgl --renderer-auto ");
    // Arguments pass through untouched, spaces and quotes included.
    EXPECT_EQ(next(true, {"--shot=a \"b\".png", "--renderer=opgl", "--renderer-auto", "x"}),
              "soft|--shot=a \"b\".png x --renderer=soft --renderer-auto ");
    EXPECT_EQ(relaunch_log_line("Tavro hata (vulk): boom", "opgl"),
              "Tavro hata (vulk): boom; opgl ile yeniden baslatildi\n");
}

TEST(AdapterRank, Table) {
    using T = AdapterType;
    struct Case {
        AdapterInfo a;
        bool force_soft;
        // Lower is better, and nothing means the adapter may not be used at all.
        std::optional<unsigned> rank;
    };
    // With force_soft only software adapters qualify, at rank 0; without it they come last at 3.
    // The Microsoft driver is recognised by its full name despite its integrated type, whereas
    // "basic render" is not. A false third member rules out an adapter that would otherwise rank,
    // while an unset one does not.
    const Case cases[] = {
        {{"llvmpipe", T::Cpu, std::nullopt}, false, 3},
        {{"llvmpipe", T::Cpu, std::nullopt}, true, 0},
        {{"Microsoft Basic Render Driver", T::IntegratedGpu, std::nullopt}, false, 3},
        {{"Microsoft Basic Render Driver", T::IntegratedGpu, std::nullopt}, true, 0},
        {{"basic render", T::IntegratedGpu, std::nullopt}, true, std::nullopt},
        {{"igpu", T::IntegratedGpu, std::nullopt}, false, 0},
        {{"dgpu", T::DiscreteGpu, true}, false, 1},
        {{"other", T::Other, std::nullopt}, false, 2},
        {{"virt", T::VirtualGpu, std::nullopt}, false, 2},
        {{"dgpu", T::DiscreteGpu, std::nullopt}, true, std::nullopt},
        {{"llvmpipe", T::Cpu, false}, true, std::nullopt},
        {{"igpu", T::IntegratedGpu, false}, false, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(adapter_rank(c.a, c.force_soft), c.rank) << c.a.name << " " << c.force_soft;
}

TEST(AdapterRank, SelectionAndErrorText) {
    using T = AdapterType;
    // The discrete adapter ranks 1 and the integrated one 0, so the second entry wins and its
    // index is returned.
    auto r = select_adapter(false, {{"D", T::DiscreteGpu, {}}, {"I", T::IntegratedGpu, {}}});
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, 1u);
    EXPECT_EQ(chosen_adapter(), "I (IntegratedGpu, Vulkan)");
    // Both rank 0; a tie goes to the earlier entry.
    r = select_adapter(false, {{"A", T::IntegratedGpu, {}}, {"B", T::IntegratedGpu, {}}});
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, 0u);
    EXPECT_EQ(chosen_adapter(), "I (IntegratedGpu, Vulkan)");  // first choice stays
    // Neither type qualifies under force_soft. The error lists each adapter as a quoted string,
    // with quotes, backslashes and newlines escaped so the message stays on one line.
    r = select_adapter(true, {{"D \"x\"\\", T::DiscreteGpu, {}}, {"I\n", T::IntegratedGpu, {}}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(),
              "uygun Vulkan adaptoru yok (force_soft=true); bulunanlar: "
              "[\"D \\\"x\\\"\\\\ (DiscreteGpu)\", \"I\\n (IntegratedGpu)\"]");
    r = select_adapter(false, {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "uygun Vulkan adaptoru yok (force_soft=false); bulunanlar: []");
}
