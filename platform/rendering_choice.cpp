#include "platform/rendering_choice.h"

#include <fcntl.h>
#include <unistd.h>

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
  setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", /*overwrite=*/0);
  if (compositing == Compositing::Cpu)
    setenv("GDK_GL", "disable", /*overwrite=*/0);
}

}  // namespace sorabel::platform
