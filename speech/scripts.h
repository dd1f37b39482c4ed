// The PowerShell scripts the host runs, as fixed texts. Immutable; any thread.
#pragma once

#include <string_view>

namespace sorabel::speech {

// One line, no line break at its end: makes PowerShell exchange UTF-8 with the host, reads all
// of standard input and parses it as JSON into $in.
extern const std::string_view InputPrelude;

// Run as InputPrelude + SpeechScript with a SpeechInput: speaks $in.text with the Windows
// Runtime synthesizer, falling back to System.Speech. Begins with a line feed.
extern const std::string_view SpeechScript;

// Run as InputPrelude + ToastScript with a ToastInput: shows one toast notification under
// Windows PowerShell's identity. Begins with a line feed.
extern const std::string_view ToastScript;

// Run alone with an empty input: prints one "name|language" line per installed voice of one
// engine (the Windows Runtime voices when there are any, else the System.Speech voices).
extern const std::string_view VoiceListScript;

}  // namespace sorabel::speech
