#include "platform/embedded_assets.h"

// Defined in the generated assembler file; each block is followed by one NUL byte that is not
// part of the asset.
extern "C" {
extern const std::byte sorabel_asset_control_panel_begin[], sorabel_asset_control_panel_end[];
extern const std::byte sorabel_asset_logo_begin[], sorabel_asset_logo_end[];
extern const std::byte sorabel_asset_chime_begin[], sorabel_asset_chime_end[];
extern const std::byte sorabel_asset_icon48_begin[], sorabel_asset_icon48_end[];
}

namespace sorabel::platform {

std::span<const std::byte> embeddedAsset(Asset asset) {
  switch (asset) {
    case Asset::ControlPanel:
      return {sorabel_asset_control_panel_begin, sorabel_asset_control_panel_end};
    case Asset::Logo:
      return {sorabel_asset_logo_begin, sorabel_asset_logo_end};
    case Asset::Chime:
      return {sorabel_asset_chime_begin, sorabel_asset_chime_end};
    case Asset::WindowIcon:
      return {sorabel_asset_icon48_begin, sorabel_asset_icon48_end};
  }
  return {};
}

}  // namespace sorabel::platform
