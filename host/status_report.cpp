/*
 * Formats host events as script calls for the control panel; a status is posted per call, while
 * queue counts flow from an observer that stays installed in the queue.
 */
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

std::string speechQueueScript(SpeechQueueCounts counts) {
  return "SR.onSpeechQueue({\"dropped\":" + std::to_string(counts.dropped) +
         ",\"waiting\":" + std::to_string(counts.waiting) + "})";
}

void reportSpeechQueue(const HostState& state) {
  if (!state.speechQueue)
    return;
  state.speechQueue->setObserver([sink = state.eventProxy](SpeechQueueCounts counts) {
    // Without a proxy the observer stays installed, but the counts go nowhere.
    if (sink)
      sink->post(speechQueueScript(counts));
  });
}

}  // namespace sorabel
