// A hash map keyed by text that is looked up by std::string_view, so that a lookup builds no
// string and compares no long common prefixes (request paths all start with "/api/", SQL
// texts with "SELECT ").
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace sorabel::server {

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

template <class Value>
using TextKeyedMap = std::unordered_map<std::string, Value, TextHash, std::equal_to<>>;

}  // namespace sorabel::server
