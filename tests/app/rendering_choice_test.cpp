/*
 * Checks how the compositing mode is picked from a set of facts, and how a folder of device nodes
 * is searched for a usable render node. The first test passes the facts in, so it needs no GPU;
 * the second builds a fake folder step by step.
 */
#include "platform/rendering_choice.h"

#include <gtest/gtest.h>

#include <fstream>

namespace sorabel::platform {
namespace {

TEST(RenderingChoice, GlOnlyWhereAGpuCanRunItUnlessForcedOrDriven) {
  struct Case {
    const char* name;
    std::optional<std::string_view> forced;
    bool mesaForcedSoftware, renderNodeUsable, automation;
    Compositing expected;
  };
  // The rows fix the precedence: a forced "cpu" or "gpu" beats the rest, and WebDriver beats a
  // missing node. "yes" falls through to the other facts.
  const Case cases[] = {
      {"a usable render node", {}, false, true, false, Compositing::Gpu},
      {"no render node: software GL", {}, false, false, false, Compositing::Cpu},
      {"Mesa told to rasterise in software", {}, true, true, false, Compositing::Cpu},
      {"forced cpu beside a GPU", "cpu", false, true, false, Compositing::Cpu},
      {"forced gpu without one", "gpu", false, false, false, Compositing::Gpu},
      {"an unknown value is no choice", "yes", false, false, false, Compositing::Cpu},
      {"WebDriver keeps GL", {}, false, false, true, Compositing::Gpu},
      {"a forced choice holds under WebDriver too", "cpu", false, false, true, Compositing::Cpu},
  };
  for (const auto& c : cases) {
    const GraphicsFacts facts{c.forced, c.mesaForcedSoftware, c.renderNodeUsable, c.automation};
    EXPECT_EQ(chooseCompositing(facts), c.expected) << c.name;
  }
}

TEST(RenderingChoice, OnlyARenderNodeThatOpensCounts) {
  const auto dri = std::filesystem::path(testing::TempDir()) / "rendering_choice_dri";
  std::filesystem::remove_all(dri);
  EXPECT_FALSE(hasUsableRenderNode(dri)) << "no folder";
  std::filesystem::create_directories(dri);
  EXPECT_FALSE(hasUsableRenderNode(dri)) << "empty folder";
  std::ofstream(dri / "card0").put('x');
  EXPECT_FALSE(hasUsableRenderNode(dri)) << "a primary node is not a render node";
  // A directory cannot be opened for writing, even by root, so this entry fails whoever runs the
  // test.
  std::filesystem::create_directory(dri / "renderD129");
  EXPECT_FALSE(hasUsableRenderNode(dri)) << "a render node that does not open";
  // The unusable renderD129 is still there, so one bad node must not end the search.
  std::ofstream(dri / "renderD128").put('x');
  EXPECT_TRUE(hasUsableRenderNode(dri));
  std::filesystem::remove_all(dri);
}

}  // namespace
}  // namespace sorabel::platform
