// The system's URL handler: `xdg-open URL`, the address as its one argument, started without a
// shell and not waited for.
//
// Thread safety: open() from any thread. The child is started through GLib's spawn without
// DO_NOT_REAP, which forks an intermediate child that is reaped at once, so the handler is
// never our child and no zombie is left whatever the handler does.
#pragma once

#include <string>

#include "host/services.h"

namespace sorabel::platform {

class XdgUrlOpener : public UrlOpener {
 public:
  // `program` is looked up in PATH.
  explicit XdgUrlOpener(std::string program = "xdg-open");
  // Starts the handler; a failure to start it is ignored, like any failed command.
  void open(const std::string& url) override;

 private:
  std::string program_;
};

}  // namespace sorabel::platform
