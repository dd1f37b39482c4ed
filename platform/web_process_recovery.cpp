/*
 * Decides between a reload and an error page from the time since the previous end of the web
 * process, and builds that page as one self-contained HTML string.
 */
#include "platform/web_process_recovery.h"

#include <string>

namespace sorabel::platform {

// The time is stored on every end, so the window runs from the latest one and not from the first.
// Ends at 0 s, 50 s and 100 s give a reload and then the error page twice; another at 160 s is
// exactly 60 s later, no longer inside the window, and reloads again.
WebProcessRecovery::Action WebProcessRecovery::onTerminated(Clock::time_point now) {
  const bool repeated = lastEnd_ && now - *lastEnd_ < kRepeatWindow;
  lastEnd_ = now;
  return repeated ? Action::ShowErrorPage : Action::ReloadPanel;
}

std::string errorPage(std::string_view panelAddress) {
  // The address is ours (a constant), never a text from outside; it is still written only
  // inside a quoted attribute.
  std::string page = R"HTML(<!doctype html>
<html lang="id">
<head>
<meta charset="utf-8">
<title>Sorabel</title>
<style>
  body { font: 16px/1.5 system-ui, sans-serif; margin: 0; display: grid; place-items: center;
         min-height: 100vh; background: #f6f4fb; color: #222; }
  main { max-width: 32rem; padding: 2rem; text-align: center; }
  h1 { font-size: 1.25rem; }
  p { color: #555; }
  a.button { display: inline-block; margin-top: 1rem; padding: .6rem 1.4rem; border-radius: .5rem;
             background: #6c4bd8; color: #fff; text-decoration: none; font-weight: 600; }
</style>
</head>
<body>
<main>
<h1>Panel kontrol berhenti bekerja</h1>
<p>Tampilan panel berhenti dua kali dalam satu menit. Koneksi Saweria dan peringatan donasi
tetap berjalan di latar belakang.</p>
<p lang="en">The control panel stopped twice within a minute. The Saweria connection and the
donation alerts keep running in the background.</p>
<a id="reload" class="button" autofocus href=")HTML";
  page += panelAddress;
  page += R"HTML(">Muat ulang · Reload</a>
</main>
</body>
</html>
)HTML";
  return page;
}

}  // namespace sorabel::platform
