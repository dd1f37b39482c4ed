// The seams between the host core and everything outside it. The core owns these
// interfaces; the real implementations live in saweria/, donations/, speech/ and platform/,
// app/ wires them into Services, and tests substitute fakes. Through these alone do the
// subsystems and the command bridge reach one another.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/json/object.hpp>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/hotkeys.h"
#include "host/outbox_store.h"
#include "host/session_state.h"
#include "host/task_handle.h"

namespace sorabel {

struct HostState;

// Starts the StreamClient task for one trimmed stream key. Called under the slot lock: start()
// only spawns the task and returns its handle (see TaskHandle for what cancel() must promise);
// it must not wait or touch the stream slot.
class StreamLauncher {
 public:
  virtual ~StreamLauncher() = default;
  virtual TaskHandle start(std::string streamKey, std::shared_ptr<HostState> state) = 0;
};

// What happens to one donation or test alert (a Donation object): censor, show, minimum,
// push, notify, speak. Both calls never throw; a step whose service is missing is skipped.
class DonationPipeline {
 public:
  virtual ~DonationPipeline() = default;
  // The whole pipeline, awaited on the caller's executor.
  virtual boost::asio::awaitable<void> handle(std::shared_ptr<HostState> state,
                                              boost::json::object donation) = 0;
  // The steps that never wait run in the caller's call; a push becomes its own task on
  // state->executor, so no donation waits for another's push. Returns at once.
  virtual void spawn(const std::shared_ptr<HostState>& state, boost::json::object donation) = 0;
  // Plays the newest alert again (HostState::lastAlert) in the overlay, marked as a test so
  // that nothing stores or counts it twice, and reads it aloud again with the settings of now.
  // Nothing happens before the first alert or while nobody is signed in.
  virtual boost::asio::awaitable<void> replay(std::shared_ptr<HostState> state) = 0;
};

// Failed: no answer, a network or TLS failure, the time limit, or a status that a later try
// may change (5xx, 408, 429, a redirect). Refused: a try can never succeed (any other 4xx,
// or a request that cannot be formed).
enum class PushOutcome { NotSent, Delivered, Failed, Refused };

// Sends one event to the account service's push endpoint.
class PushClient {
 public:
  virtual ~PushClient() = default;
  // `body` is the compact JSON body ({"data":…,"kind":"donation"}, {"kind":"skip"} …).
  // Runs on the caller's executor; never throws.
  virtual boost::asio::awaitable<PushOutcome> push(SessionState session, std::string body) = 0;
};

// Keeps every donation push until the account service has taken it (see OutboxStore): written
// to the outbox before the first attempt, retried in order with back-off while the service
// cannot be reached, resumed at start-up. It tells the page what waits with the host event
// "SR.onPushWait(count,id,waiting)": `count` donations wait now; the donation `id` started
// (true) or stopped (false) waiting; id "" only tells the count. A donation the service
// refused posts "SR.onPushFail()" once. Every member may be called from any thread.
class PushOutbox {
 public:
  enum class Result { Delivered, Waiting, Refused };
  virtual ~PushOutbox() = default;
  // Writes the entry to the outbox and, unless older ones wait, makes its first attempt and
  // returns its result; otherwise it joins the waiting ones at once (Waiting). Never throws.
  virtual boost::asio::awaitable<Result> submit(std::shared_ptr<HostState> state,
                                                OutboxEntry entry) = 0;
  // At start-up: tells the page what an earlier run left and starts sending it.
  virtual void resume(std::shared_ptr<HostState> state) = 0;
  // Tries the waiting ones now instead of at the end of the back-off (the service looks
  // reachable again). Does nothing when none wait.
  virtual void wake() = 0;
  // The number of donations waiting: in the outbox and not in their first attempt.
  virtual std::size_t waiting() const = 0;
};

// Alerts held back from the overlay and speech: while the streamer pauses alerts, and, in the
// hold-for-approval mode, every donation with a message or media until the streamer approves
// or rejects it. Held donations are kept on disk (an OutboxStore of their own) and survive a
// restart. A released one is played as a fresh donation: pushed through the outbox with its
// age counted from the release, and spoken with the settings of that moment; a rejected one
// is pushed to be stored in the history without being shown. The page hears every change as
// SR.onHeld({"approval":[{"amount":A,"donator":D,"id":I,"message":M},...],"paused":P,
// "waiting":N}), `waiting` the number held by the pause. Every member may be called from any
// thread.
class AlertHold {
 public:
  enum class Reason { Pause, Approval };
  virtual ~AlertHold() = default;
  virtual bool paused() const = 0;
  // Keeps a donation that was shown to the page and notified; it is not pushed or spoken
  // until released.
  virtual void hold(const std::shared_ptr<HostState>& state, Reason reason, OutboxEntry entry) = 0;
  // Pauses (true), resumes (false) or toggles (nullopt). Resuming releases every donation
  // the pause held, in the order they came.
  virtual void setPaused(const std::shared_ptr<HostState>& state, std::optional<bool> paused) = 0;
  // The streamer's answer for one donation waiting for approval; an unknown id does nothing.
  virtual void decide(const std::shared_ptr<HostState>& state, std::string_view id,
                      bool approved) = 0;
  // At start-up: what an earlier run held is held again (the pause is on while any wait for
  // it), and the page is told.
  virtual void resume(const std::shared_ptr<HostState>& state) = 0;
};

// Starts a desktop notification task and returns at once.
class Notifier {
 public:
  virtual ~Notifier() = default;
  virtual void showNotification(std::string title, std::string body) = 0;
};

// Runs the voice-listing script; the raw standard output, or nullopt when it could not start
// or its output could not be collected.
class VoiceLister {
 public:
  virtual ~VoiceLister() = default;
  virtual boost::asio::awaitable<std::optional<std::string>> listVoices() = 0;
};

// One of the system's audio outputs (a PulseAudio or PipeWire sink).
struct AudioOutput {
  std::string name;         // the sink's name, what a speaking child's PULSE_SINK takes
  std::string description;  // what the streamer recognises it by; the name when it has none
  friend bool operator==(const AudioOutput&, const AudioOutput&) = default;
};

// Lists the audio outputs; nullopt when they cannot be listed (no sound server, no pactl).
class AudioOutputLister {
 public:
  virtual ~AudioOutputLister() = default;
  virtual boost::asio::awaitable<std::optional<std::vector<AudioOutput>>> listOutputs() = 0;
};

// Hands an address to the system's URL handler without waiting.
class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  virtual void open(const std::string& url) = 0;
};

// Grabs the global hotkeys the settings ask for, for every window of the desktop. apply() may
// be called from any thread and returns at once; it replaces every earlier grab (an empty list
// releases them all) and does nothing when the list equals the one in force. What became of
// each binding, and each press of a grabbed key, reach the host through the handlers the app
// wired when it built the registrar.
class HotkeyRegistrar {
 public:
  virtual ~HotkeyRegistrar() = default;
  virtual void apply(std::vector<HotkeyBinding> bindings) = 0;
};

// Every member may be null; a command or pipeline step whose service is missing does nothing.
struct Services {
  std::shared_ptr<StreamLauncher> stream;
  std::shared_ptr<DonationPipeline> pipeline;
  std::shared_ptr<PushClient> push;
  std::shared_ptr<PushOutbox> outbox;  // null: donations are pushed once, as test alerts are
  std::shared_ptr<Notifier> notifier;
  std::shared_ptr<VoiceLister> voices;
  std::shared_ptr<AudioOutputLister> outputs;
  std::shared_ptr<AlertHold> hold;
  std::shared_ptr<UrlOpener> urls;
  std::shared_ptr<HotkeyRegistrar> hotkeys;
};

}  // namespace sorabel
