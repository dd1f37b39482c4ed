// Hiding the streamer's bad words in donor names and messages.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sorabel {

// The comma-separated list, trimmed, lower-cased, empties dropped.
std::vector<std::string> parseBadWords(std::string_view badWords);
// Censors one text: pieces split at U+0020 that contain a bad word become up to 6 "*".
std::string censorText(std::string_view text, const std::vector<std::string>& lowerBadWords);

}  // namespace sorabel
