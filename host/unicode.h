// Unicode helpers over UTF-8 text (ICU underneath).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sorabel::unicode {

// Removes characters with the White_Space property from both ends.
std::string_view trim(std::string_view s);
// True when empty or only White_Space characters.
bool isBlank(std::string_view s);
// Full Unicode lower-case mapping (one character may become several).
std::string toLower(std::string_view s);
// Number of Unicode scalar values (invalid bytes count one each).
std::size_t scalarCount(std::string_view s);
// The first n scalar values.
std::string_view prefixScalars(std::string_view s, std::uint64_t n);
// Valid UTF-8, every invalid sequence replaced by U+FFFD.
std::string sanitize(std::string_view bytes);
// Whether the text is valid UTF-8.
bool isValid(std::string_view bytes);

}  // namespace sorabel::unicode
