// The host's Notifier, VoiceLister and AudioOutputLister (host/services.h) over the engines
// of engines.h and pactl. All are safe to use from any thread and any number of tasks at once.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <memory>

#include "host/services.h"
#include "speech/child_process.h"

namespace sorabel::speech {

// showNotification starts one task per call on a strand of its own on `executor`, returns at
// once and keeps no handle; the task starts the notification's child and awaits its exit.
// Every failure is silent.
std::shared_ptr<Notifier> makeNotifier(boost::asio::any_io_executor executor,
                                       ProcessEnvironment env = {});

// listVoices runs the voice listing on a strand of the caller's executor and returns the raw
// lines (see collectVoiceList), or nullopt.
std::shared_ptr<VoiceLister> makeVoiceLister(ProcessEnvironment env = {});

// listOutputs runs `pactl -f json list sinks` on a strand of the caller's executor (see
// listAudioOutputs).
std::shared_ptr<AudioOutputLister> makeAudioOutputLister(ProcessEnvironment env = {});

}  // namespace sorabel::speech
