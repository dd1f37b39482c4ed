#include "host/status_report.h"

#include <string>
#include <utility>

#include "base/json.h"

namespace sorabel {

void reportStatus(const HostState& state, std::string_view code) {
  std::string script = "SR.onStatus(";
  json::quoteTo(script, code);
  script += ')';
  postHostEvent(state, std::move(script));
}

}  // namespace sorabel
