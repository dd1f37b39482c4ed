/*
 * Sets the process's zone and derives period starts from the calendar date in it; useTimeZone has
 * to run before periodStarts for the chosen zone to count.
 */
#include "server/account/local_time.h"

#include <cstdlib>
#include <ctime>
#include <filesystem>

namespace sorabel::server {
namespace {

bool safeZoneName(const std::string& zone) {
  if (zone.empty() || zone.front() == '/' || zone.find("..") != std::string::npos)
    return false;
  for (char c : zone) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '/' || c == '_' || c == '-' || c == '+';
    if (!ok)
      return false;
  }
  return true;
}

std::int64_t localMidnight(std::tm tm) {
  tm.tm_hour = 0;
  tm.tm_min = 0;
  tm.tm_sec = 0;
  // Lets mktime work out whether summer time holds at that midnight, which may differ from the
  // moment the fields came from.
  tm.tm_isdst = -1;
  return static_cast<std::int64_t>(std::mktime(&tm));
}

}  // namespace

bool useTimeZone(const std::string& zone) {
  if (!safeZoneName(zone))
    return false;
  const char* dir = std::getenv("TZDIR");
  std::filesystem::path file =
      std::filesystem::path(dir && *dir ? dir : "/usr/share/zoneinfo") / zone;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec))
    return false;
  setenv("TZ", zone.c_str(), 1);
  tzset();
  return true;
}

PeriodStarts periodStarts(std::int64_t now) {
  std::time_t t = static_cast<std::time_t>(now);
  std::tm tm{};
  localtime_r(&t, &tm);
  PeriodStarts p;
  p.day = localMidnight(tm);
  std::tm week = tm;
  // Monday (1) goes back 0 days and Sunday (0) goes back 6. A day of zero or less is fine, as
  // mktime carries it into the previous month.
  week.tm_mday -= (tm.tm_wday + 6) % 7;  // tm_wday counts from Sunday
  p.week = localMidnight(week);
  std::tm month = tm;
  month.tm_mday = 1;
  p.month = localMidnight(month);
  return p;
}

}  // namespace sorabel::server
