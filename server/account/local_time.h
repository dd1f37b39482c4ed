// The service's time zone, in which "today", "this week" (from Monday) and "this month" of the
// donation history are counted.
//
// The zone is set once, at start-up, through the process's TZ variable and tzset(); after that
// localtime_r and mktime read it from any thread. Nothing else in the service changes TZ.
#pragma once

#include <cstdint>
#include <string>

namespace sorabel::server {

inline constexpr const char* kDefaultTimeZone = "Asia/Jakarta";

// Makes `zone` (an IANA name such as "Asia/Jakarta") the process's local zone. False when the
// name is not a zone of the system's zone database (glibc would silently use UTC instead).
bool useTimeZone(const std::string& zone);

struct PeriodStarts {
  std::int64_t day = 0;    // local midnight of today
  std::int64_t week = 0;   // local midnight of this week's Monday
  std::int64_t month = 0;  // local midnight of the 1st of this month
};

// The starts of the periods that contain `now` (Unix seconds), in the local zone.
PeriodStarts periodStarts(std::int64_t now);

}  // namespace sorabel::server
