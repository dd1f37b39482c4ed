#include "platform/rendering_choice.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <string>
#include <system_error>

namespace sorabel::platform {

namespace {

// Mesa reads LIBGL_ALWAYS_SOFTWARE as a boolean: "1", "true", "yes" and so on.
bool trueFlag(const char* value) {
  if (value == nullptr)
    return false;
  const std::string_view text(value);
  return text == "1" || text == "true" || text == "yes" || text == "y" || text == "on";
}

// Written before any other thread exists, read afterwards.
std::array<std::string_view, 2> ownVariables;
std::size_t ownCount = 0;

// Sets `name` unless the user already did, and remembers it as the app's own.
void setOwn(const char* name, const char* value) {
  if (std::getenv(name) != nullptr || ownCount == ownVariables.size())
    return;
  setenv(name, value, /*overwrite=*/1);
  ownVariables[ownCount++] = name;
}

}  // namespace

Compositing chooseCompositing(const GraphicsFacts& facts) {
  if (facts.forced == "gpu")
    return Compositing::Gpu;
  if (facts.forced == "cpu")
    return Compositing::Cpu;
  if (facts.automation)
    return Compositing::Gpu;
  if (facts.mesaForcedSoftware || !facts.renderNodeUsable)
    return Compositing::Cpu;
  return Compositing::Gpu;
}

bool hasUsableRenderNode(const std::filesystem::path& driFolder) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(driFolder, error)) {
    if (!entry.path().filename().string().starts_with("renderD"))
      continue;
    const int fd = ::open(entry.path().c_str(), O_RDWR | O_CLOEXEC);
    if (fd >= 0) {
      ::close(fd);
      return true;
    }
  }
  return false;
}

GraphicsFacts probeGraphics(bool automation) {
  GraphicsFacts facts;
  facts.automation = automation;
  if (const char* forced = std::getenv(kCompositingVariable))
    facts.forced = forced;
  facts.mesaForcedSoftware = trueFlag(std::getenv("LIBGL_ALWAYS_SOFTWARE"));
  facts.renderNodeUsable = hasUsableRenderNode();
  return facts;
}

// The panel is a few flat boxes, text and CSS gradients; tiles rasterised by Skia on the CPU
// cost less than its GL path, which on software GL keeps a second copy of every tile as
// textures: about 75 MB less in the web process, the same picture. Without the GL compositor
// GTK's own GL context only shows nothing: it would start llvmpipe's threads in this process
// (one per core) for no frame.
void prepareRenderingEnvironment(Compositing compositing) {
  setOwn("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1");
  if (compositing == Compositing::Cpu)
    setOwn("GDK_GL", "disable");
}

std::vector<std::string_view> renderingVariablesSet() {
  return {ownVariables.begin(), ownVariables.begin() + ownCount};
}

}  // namespace sorabel::platform
