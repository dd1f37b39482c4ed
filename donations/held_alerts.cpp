/*
 * Keeps donations back in two stores, one for the pause and one for approval, and feeds them to
 * releaseHeldDonation later. Ending a pause starts one coroutine that empties the pause store
 * entry by entry, while each decision on an approval gets a task of its own. Both stores and the
 * flags beside them change under a single mutex, which is never held across a co_await. After a
 * change the page receives the whole held state again as one script.
 */
#include "donations/held_alerts.h"

#include <boost/asio/co_spawn.hpp>
#include <exception>

#include "base/json.h"
#include "base/read_number.h"
#include "donations/donation_pipeline.h"

namespace sorabel {

namespace asio = boost::asio;
namespace bj = boost::json;

namespace {

class HeldAlerts final : public AlertHold, public std::enable_shared_from_this<HeldAlerts> {
 public:
  HeldAlerts(std::shared_ptr<OutboxStore> pauseStore, std::shared_ptr<OutboxStore> approvalStore)
      : pause_(std::move(pauseStore)), approval_(std::move(approvalStore)) {}

  // Still true while a resume is draining, so a donation arriving then queues behind the older
  // ones instead of overtaking them.
  bool paused() const override {
    std::lock_guard lock(mutex_);
    return wanted_ || draining_;
  }

  void hold(const std::shared_ptr<HostState>& state, Reason reason, OutboxEntry entry) override {
    bool drain = false;
    {
      std::lock_guard lock(mutex_);
      (reason == Reason::Pause ? *pause_ : *approval_).add(entry);
      // The pause may have ended between the pipeline's look at paused() and now: then no
      // resume is left to release this one, so it is released as a resume would.
      drain = reason == Reason::Pause && !wanted_ && !draining_;
      // Set under the same lock as the test above, so two callers cannot both start a drain.
      draining_ = draining_ || drain;
    }
    report(*state);
    if (drain)
      startDrain(state);
  }

  void setPaused(const std::shared_ptr<HostState>& state, std::optional<bool> paused) override {
    bool drain = false;
    {
      std::lock_guard lock(mutex_);
      // Without a value the call toggles: nullopt while paused ends the pause.
      wanted_ = paused.value_or(!wanted_);
      // If a drain is still running when the pause ends again, that loop simply carries on and no
      // second one is started.
      drain = !wanted_ && !draining_ && pause_->size() > 0;
      draining_ = draining_ || drain;
    }
    report(*state);
    if (drain)
      startDrain(state);
  }

  void decide(const std::shared_ptr<HostState>& state, std::string_view id,
              bool approved) override {
    std::optional<OutboxEntry> entry;
    bool toPause = false;
    {
      std::lock_guard lock(mutex_);
      // An entry stays in approval_ until its release has finished, so this set is what makes a
      // second decision on the same id do nothing.
      if (deciding_.contains(std::string(id)))
        return;
      entry = approval_->oldest([&](const OutboxEntry& e) { return e.id == id; });
      if (!entry)
        return;
      // Only approvals join the pause; a rejection plays nothing and goes ahead at once.
      toPause = approved && (wanted_ || draining_);
      if (toPause) {  // the pause holds it now: it plays with the others on resume
        pause_->add(*entry);
        approval_->remove(id);
      } else {
        deciding_.insert(entry->id);
      }
    }
    if (toPause) {
      report(*state);
      return;
    }
    asio::co_spawn(state->executor, release(shared_from_this(), state, std::move(*entry), approved),
                   [](std::exception_ptr) {});
  }

  void resume(const std::shared_ptr<HostState>& state) override {
    {
      std::lock_guard lock(mutex_);
      // Releases nothing: with 3 entries left in the pause store alerts count as paused and wait
      // for setPaused, with 0 they do not.
      wanted_ = pause_->size() > 0;
    }
    report(*state);
  }

 private:
  void startDrain(const std::shared_ptr<HostState>& state) {
    asio::co_spawn(state->executor, drainPaused(shared_from_this(), state),
                   [](std::exception_ptr) {});
  }

  // Static with self by value, so the coroutine frame keeps the object alive until the release is
  // done.
  static asio::awaitable<void> release(std::shared_ptr<HeldAlerts> self,
                                       std::shared_ptr<HostState> state, OutboxEntry entry,
                                       bool approved) {
    try {
      co_await releaseHeldDonation(state, entry, approved);
    } catch (const std::exception&) {
    }
    {
      std::lock_guard lock(self->mutex_);
      // Reached after a caught exception too; entry and id go under one lock, so no decision finds
      // the entry without its mark.
      self->approval_->remove(entry.id);
      self->deciding_.erase(entry.id);
    }
    self->report(*state);
  }

  static asio::awaitable<void> drainPaused(std::shared_ptr<HeldAlerts> self,
                                           std::shared_ptr<HostState> state) {
    for (;;) {
      std::optional<OutboxEntry> next;
      {
        std::lock_guard lock(self->mutex_);
        // Read anew for each entry, so a pause set during the drain takes effect after the
        // donation now being released.
        next = self->wanted_ ? std::nullopt : self->pause_->oldest();
        if (!next) {
          // Cleared in the same locked step that found nothing to do. Were the lock dropped in
          // between, a hold could add an entry, still see draining_ set and start no drain,
          // leaving it stranded.
          self->draining_ = false;
          break;
        }
      }
      try {
        co_await releaseHeldDonation(state, *next, true);
      } catch (const std::exception&) {
      }
      {
        std::lock_guard lock(self->mutex_);
        self->pause_->remove(next->id);
      }
      self->report(*state);
    }
  }

  // Takes mutex_, which is not recursive, so callers must have let go of it first.
  void report(const HostState& state) const {
    std::string script;
    {
      std::lock_guard lock(mutex_);
      script = heldScript(approval_->entries(), wanted_, pause_->size());
    }
    postHostEvent(state, std::move(script));
  }

  mutable std::mutex mutex_;
  std::shared_ptr<OutboxStore> pause_;     // entries changed under mutex_
  std::shared_ptr<OutboxStore> approval_;  // entries changed under mutex_
  bool wanted_ = false;                    // GUARDED_BY(mutex_): the streamer paused alerts
  bool draining_ = false;                  // GUARDED_BY(mutex_): a resume is releasing
  std::set<std::string> deciding_;         // GUARDED_BY(mutex_): approvals being handed on
};

}  // namespace

std::string heldScript(const std::vector<OutboxEntry>& approval, bool paused, std::size_t waiting) {
  bj::array list;
  for (const auto& entry : approval) {
    auto record = json::parse(entry.record);
    // A record that does not parse is read as null but still listed with its id, so the page can
    // decide on it.
    const bj::value& d = record ? *record : bj::value(nullptr);
    list.push_back(bj::object{{"amount", readNumber(member(d, "amount"), 0)},
                              {"donator", readText(member(d, "donator"), "")},
                              {"id", entry.id},
                              {"message", readText(member(d, "message"), "")}});
  }
  bj::object held{{"approval", std::move(list)},
                  {"paused", paused},
                  {"waiting", static_cast<std::uint64_t>(waiting)}};
  return "SR.onHeld(" + json::write(held) + ")";
}

std::shared_ptr<AlertHold> makeAlertHold(std::shared_ptr<OutboxStore> pauseStore,
                                         std::shared_ptr<OutboxStore> approvalStore) {
  return std::make_shared<HeldAlerts>(std::move(pauseStore), std::move(approvalStore));
}

}  // namespace sorabel
