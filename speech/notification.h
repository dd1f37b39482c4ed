// The texts of one desktop notification, for either engine: the ToastInput of the toast script
// and the arguments of the native notify-send. Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sorabel::speech {

inline constexpr std::string_view kNotifySendProgram = "notify-send";
inline constexpr std::string_view kNotificationAppName = "Sorabel";

// {"body":…,"title":…}, compact, both texts exactly as given.
std::string toastInputJson(std::string_view title, std::string_view body);

// "&", "<" and ">" as entity references, so that the markup subset a notification service
// renders in the body shows any text literally.
std::string escapeMarkup(std::string_view text);

// notify-send's arguments: the app name, "--" so that a title beginning with "-" is not taken
// for an option, the title as it is (the summary is plain text to a notification service),
// and the body escaped.
std::vector<std::string> notifySendArguments(std::string_view title, std::string_view body);

}  // namespace sorabel::speech
