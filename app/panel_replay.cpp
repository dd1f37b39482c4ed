/*
 * Matches a script by prefix to its slot in latest_, where a newer one overwrites the older;
 * replay skips slots still empty.
 */
#include "app/panel_replay.h"

namespace sorabel::app {

void PanelReplay::remember(const std::string& script) {
  for (std::size_t i = 0; i < kKinds.size(); ++i) {
    if (script.starts_with(kKinds[i])) {
      latest_[i] = script;
      return;
    }
  }
}

void PanelReplay::replay(const std::function<void(const std::string&)>& evaluate) const {
  for (const auto& script : latest_)
    if (!script.empty())
      evaluate(script);
}

}  // namespace sorabel::app
