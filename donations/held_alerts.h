// The AlertHold of the host (host/services.h): donations held while alerts are paused and
// donations waiting for the streamer's approval, each kind in an OutboxStore of its own on
// disk, so a restart holds them again.
//
// Resuming releases the paused ones one at a time, oldest first, through releaseHeldDonation;
// until the last has gone the hold keeps taking new donations behind them, so nothing that
// came later overtakes one that waited. An approved donation plays at once, or joins the
// paused ones while alerts are paused. An entry leaves its store only after it was handed on,
// so a process that ends in between holds it again (the service takes a repeated id once).
//
// Thread safety: every member from any thread; the stores and the flags are changed under one
// lock, the releases run as tasks on the state's executor.
#pragma once

#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "host/host_state.h"

namespace sorabel {

std::shared_ptr<AlertHold> makeAlertHold(std::shared_ptr<OutboxStore> pauseStore,
                                         std::shared_ptr<OutboxStore> approvalStore);

// SR.onHeld({...}) for the page (see AlertHold) from the two stores' entries.
std::string heldScript(const std::vector<OutboxEntry>& approval, bool paused, std::size_t waiting);

}  // namespace sorabel
