// The byte blocks carried in the executable: the control panel document, the logo, the alert
// sound and the window icon. They are read-only data linked in by an assembler file
// (.incbin), so they cost nothing at start and are never copied.
#pragma once

#include <cstddef>
#include <span>

#include "platform/asset_route.h"

namespace sorabel::platform {

// The whole asset, valid for the life of the process; any thread.
std::span<const std::byte> embeddedAsset(Asset asset);

}  // namespace sorabel::platform
