// The host's reports a freshly loaded panel must hear again. A panel loaded after a web-process
// crash (or an inspector reload) knows nothing of the host, and the host tells each of these
// only when it changes: the link status, the speech queue's counts, the hotkeys, the mute, the
// count of donations waiting for the service, the held alerts.
// The newest script of each kind is kept and evaluated again once the panel has loaded.
//
// Main thread only.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>

namespace sorabel::app {

class PanelReplay {
 public:
  // Keeps `script` when it is one of the kinds told again; any other script is ignored.
  void remember(const std::string& script);
  // Evaluates the newest script of each kind, in a fixed order.
  void replay(const std::function<void(const std::string&)>& evaluate) const;

 private:
  static constexpr std::array<std::string_view, 6> kKinds = {"SR.onStatus(",   "SR.onSpeechQueue(",
                                                             "SR.onHotkeys(",  "SR.onMuted(",
                                                             "SR.onPushWait(", "SR.onHeld("};
  std::array<std::string, kKinds.size()> latest_;
};

}  // namespace sorabel::app
