#include "donations/censor.h"

#include <algorithm>

#include "host/unicode.h"

namespace sorabel {

namespace {

constexpr std::size_t kMaxAsterisks = 6;

bool containsAny(std::string_view lowerPiece, const std::vector<std::string>& lowerBadWords) {
  return std::any_of(lowerBadWords.begin(), lowerBadWords.end(), [&](const std::string& w) {
    return lowerPiece.find(w) != std::string_view::npos;
  });
}

// Calls f(piece) for every piece of `text` between single separators, empty ones included.
template <class F>
void forEachPiece(std::string_view text, char separator, F&& f) {
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = text.find(separator, from);
    f(text.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
    if (at == std::string_view::npos)
      return;
    from = at + 1;
  }
}

}  // namespace

std::vector<std::string> parseBadWords(std::string_view badWords) {
  std::vector<std::string> words;
  forEachPiece(badWords, ',', [&](std::string_view piece) {
    std::string word = unicode::toLower(unicode::trim(piece));
    if (!word.empty())
      words.push_back(std::move(word));
  });
  return words;
}

std::string censorText(std::string_view text, const std::vector<std::string>& lowerBadWords) {
  if (lowerBadWords.empty())
    return std::string(text);
  std::string out;
  out.reserve(text.size());
  bool first = true;
  // Only U+0020 splits: a piece is censored whole, punctuation and line breaks included.
  forEachPiece(text, ' ', [&](std::string_view piece) {
    if (!first)
      out.push_back(' ');
    first = false;
    if (!piece.empty() && containsAny(unicode::toLower(piece), lowerBadWords)) {
      out.append(std::min(unicode::scalarCount(piece), kMaxAsterisks), '*');
    } else {
      out.append(piece);
    }
  });
  return out;
}

}  // namespace sorabel
