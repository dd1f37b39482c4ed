// Readable gtest failures for the speech outputs: the name and description, not the bytes.
#pragma once

#include <ostream>

#include "host/services.h"

namespace sorabel {
inline void PrintTo(const AudioOutput& o, std::ostream* os) {
  *os << '{' << o.name << ", " << o.description << '}';
}
}  // namespace sorabel
