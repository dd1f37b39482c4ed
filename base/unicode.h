// Unicode helpers over UTF-8 text (ICU underneath). Every function is pure and may be called
// from any thread; views returned point into the argument.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sorabel::unicode {

// Removes characters with the White_Space property from both ends.
std::string_view trim(std::string_view s);
// The words of the text: the non-empty runs between runs of White_Space characters.
std::vector<std::string_view> splitWords(std::string_view s);
// True when empty or only White_Space characters.
bool isBlank(std::string_view s);
// Full Unicode lower-case mapping (one character may become several).
std::string toLower(std::string_view s);
// Number of Unicode scalar values; each ill-formed sequence counts one, as sanitize replaces
// it by one U+FFFD.
std::size_t scalarCount(std::string_view s);
// The first n scalar values (counted as scalarCount counts them); the whole text when it
// has fewer.
std::string_view prefixScalars(std::string_view s, std::uint64_t n);
// Valid UTF-8, every invalid sequence replaced by U+FFFD.
std::string sanitize(std::string_view bytes);
// Whether the text is valid UTF-8.
bool isValid(std::string_view bytes);

}  // namespace sorabel::unicode
