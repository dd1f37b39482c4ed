// The production StreamLauncher: StreamClient tasks whose statuses go to the control panel
// through reportStatus and whose text messages go to the decoder.
//
// Thread safety: start() may be called from any thread; each task runs on its own strand.
#pragma once

#include <memory>

#include "host/services.h"
#include "saweria/stream_client.h"

namespace sorabel {

// The endpoint from the environment (SORABEL_STREAM_URL), the carried roots, the production
// delays.
std::shared_ptr<StreamLauncher> makeStreamLauncher();

// The same with explicit options (tests, benchmarks).
std::shared_ptr<StreamLauncher> makeStreamLauncher(StreamOptions options);

}  // namespace sorabel
