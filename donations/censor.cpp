#include "donations/censor.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "base/unicode.h"

namespace sorabel {

namespace {

constexpr std::size_t kMaxAsterisks = 6;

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

// The bad words chained by their first byte, so that a position of a piece is compared only
// with the words that can start there. Built per call: a fixed table and one small array.
class WordIndex {
 public:
  explicit WordIndex(const std::vector<std::string>& words) : next_(words.size(), kNone) {
    head_.fill(kNone);
    for (std::size_t k = words.size(); k-- > 0;) {
      if (words[k].empty())
        continue;
      auto& head = head_[static_cast<unsigned char>(words[k][0])];
      next_[k] = head;
      head = static_cast<std::uint32_t>(k);
    }
  }

  // Whether one of the words occurs in `piece` as a contiguous run of bytes.
  bool occursIn(std::string_view piece, const std::vector<std::string>& words) const {
    for (std::size_t i = 0; i < piece.size(); ++i) {
      const char* at = piece.data() + i;
      const std::size_t left = piece.size() - i;
      for (std::uint32_t k = head_[static_cast<unsigned char>(*at)]; k != kNone; k = next_[k]) {
        // Words are short and most candidates differ early: a plain loop beats memcmp here.
        const std::string& w = words[k];
        if (w.size() > left)
          continue;
        std::size_t j = 1;
        while (j < w.size() && w[j] == at[j])
          ++j;
        if (j == w.size())
          return true;
      }
    }
    return false;
  }

 private:
  static constexpr std::uint32_t kNone = UINT32_MAX;
  std::array<std::uint32_t, 256> head_;  // first word starting with each byte
  std::vector<std::uint32_t> next_;      // next word with the same first byte
};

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

  // Lower-casing the whole text at once gives the pieces' lower-case forms side by side:
  // no character maps to or from U+0020, and U+0020 ends the context of the one
  // context-dependent mapping (final sigma). So both texts split into the same pieces, and
  // the two are walked in step.
  const std::string lowerText = unicode::toLower(text);
  const std::string_view lower = lowerText;
  const WordIndex index(lowerBadWords);

  std::string out;
  out.reserve(text.size());
  std::size_t from = 0;
  std::size_t lowerFrom = 0;
  // Only U+0020 splits: a piece is censored whole, punctuation and line breaks included.
  for (;;) {
    const std::size_t at = text.find(' ', from);
    const std::size_t lowerAt = lower.find(' ', lowerFrom);
    const std::string_view piece = text.substr(from, at == std::string_view::npos ? at : at - from);
    const std::string_view lowerPiece =
        lowerFrom > lower.size()
            ? std::string_view()
            : lower.substr(lowerFrom,
                           lowerAt == std::string_view::npos ? lowerAt : lowerAt - lowerFrom);
    if (index.occursIn(lowerPiece, lowerBadWords)) {
      out.append(std::min(unicode::scalarCount(piece), kMaxAsterisks), '*');
    } else {
      out.append(piece);
    }
    if (at == std::string_view::npos)
      break;
    out.push_back(' ');
    from = at + 1;
    lowerFrom = lowerAt == std::string_view::npos ? lower.size() + 1 : lowerAt + 1;
  }
  return out;
}

}  // namespace sorabel
