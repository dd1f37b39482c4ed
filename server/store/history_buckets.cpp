#include "server/store/history_buckets.h"

namespace sorabel::server {

std::string likePattern(std::string_view needle) {
  std::string p = "%";
  for (char c : needle) {
    if (c == '%' || c == '_' || c == '\\')
      p += '\\';
    p += c;
  }
  p += '%';
  return p;
}

}  // namespace sorabel::server
