// How the web view composites the control panel: through GL where a GPU can run it, or on
// the CPU where GL would only be a software rasteriser (Mesa's llvmpipe: a PC without a
// working GPU driver, a virtual machine, a headless display). Under software GL every frame
// the compositor draws costs CPU on as many threads as llvmpipe finds free, which is what an
// alert in the scaled 1920 x 1080 preview took from the streaming PC; drawing the panel
// without the GL compositor there paints only what changed, at the size it is shown.
//
// Pure functions plus one probe of the device folder; any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace sorabel::platform {

enum class Compositing { Gpu, Cpu };

// The environment variable that forces the choice either way: "gpu" or "cpu". Anything else
// (or unset) leaves it to detection.
inline constexpr const char* kCompositingVariable = "SORABEL_COMPOSITING";

struct GraphicsFacts {
  std::optional<std::string_view> forced;  // the value of kCompositingVariable, when set
  bool mesaForcedSoftware = false;         // LIBGL_ALWAYS_SOFTWARE set to a true value
  bool renderNodeUsable = false;           // a DRM render node that this user can open
  // Driven by WebDriver (--automation). Its screenshots wait for a frame, and the CPU path
  // draws one only when something changed: a still page never answers. Tests keep GL unless
  // they force the choice.
  bool automation = false;
};

Compositing chooseCompositing(const GraphicsFacts& facts);

// True when `driFolder` holds a render node (renderD*) that opens for reading and writing.
bool hasUsableRenderNode(const std::filesystem::path& driFolder = "/dev/dri");

// The facts of this process's environment and machine.
GraphicsFacts probeGraphics(bool automation);

// Sets, in this process's environment, how GTK and WebKit's processes (which inherit it)
// render: Skia rasterises the page on the CPU instead of through GL, and with Compositing::Cpu
// GTK opens no GL context either. A value the user already set is kept. Call first thing in
// main, before any other thread exists (setenv is not safe next to threads that read the
// environment) and before GTK starts.
void prepareRenderingEnvironment(Compositing compositing);

// The variables prepareRenderingEnvironment set itself (not those the user had set): the
// app's own choices, which the programs it starts for the user (their browser) must not
// inherit. Read-only after that call; any thread.
std::vector<std::string_view> renderingVariablesSet();

}  // namespace sorabel::platform
