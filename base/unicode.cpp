#include "base/unicode.h"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>

namespace sorabel::unicode {

namespace {

bool isAscii(std::string_view s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Decodes the scalar value at s[i] and moves i past it; an ill-formed sequence (its maximal
// subpart, as ICU and the WHATWG decoder see it) gives a negative value. ICU works with
// 32-bit offsets, so it is given a window of at most one sequence (4 bytes).
UChar32 next(std::string_view s, std::size_t& i) {
  UChar32 c;
  const auto window = static_cast<int32_t>(std::min<std::size_t>(4, s.size() - i));
  int32_t offset = 0;
  U8_NEXT(reinterpret_cast<const uint8_t*>(s.data() + i), offset, window, c);
  i += static_cast<std::size_t>(offset);
  return c;
}

// Steps back over the scalar value that ends at s[i]; negative for an ill-formed sequence.
UChar32 previous(std::string_view s, std::size_t& i) {
  UChar32 c;
  const std::size_t start = i - std::min<std::size_t>(4, i);
  auto offset = static_cast<int32_t>(i - start);
  U8_PREV(reinterpret_cast<const uint8_t*>(s.data() + start), 0, offset, c);
  i = start + static_cast<std::size_t>(offset);
  return c;
}

bool isWhiteSpace(UChar32 c) {
  if (c < 0x80)
    return c == ' ' || (c >= '\t' && c <= '\r');  // ASCII's White_Space
  return u_hasBinaryProperty(c, UCHAR_WHITE_SPACE);
}

}  // namespace

std::string_view trim(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    std::size_t after = begin;
    if (!isWhiteSpace(next(s, after)))
      break;
    begin = after;
  }
  std::size_t end = s.size();
  while (end > begin) {
    std::size_t before = end;
    if (!isWhiteSpace(previous(s, before)))
      break;
    end = before;
  }
  return s.substr(begin, end - begin);
}

std::vector<std::string_view> splitWords(std::string_view s) {
  std::vector<std::string_view> words;
  std::size_t wordStart = 0;
  bool inWord = false;
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t start = i;
    const bool space = static_cast<unsigned char>(s[i]) < 0x80
                           ? (++i, isWhiteSpace(static_cast<unsigned char>(s[start])))
                           : isWhiteSpace(next(s, i));
    if (space && inWord)
      words.push_back(s.substr(wordStart, start - wordStart));
    if (!space && !inWord)
      wordStart = start;
    inWord = !space;
  }
  if (inWord)
    words.push_back(s.substr(wordStart));
  return words;
}

bool isBlank(std::string_view s) {
  return trim(s).empty();
}

std::string toLower(std::string_view s) {
  if (isAscii(s)) {
    // The root locale's full mapping is the plain A-Z mapping on ASCII text.
    std::string out(s);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z')
        c = static_cast<char>(c + ('a' - 'A'));
    return out;
  }
  std::string out;
  icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(s.size()));
  UErrorCode status = U_ZERO_ERROR;
  // Empty locale = root: no Turkish or Lithuanian tailoring, whatever the user's locale.
  icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(s.data(), static_cast<int32_t>(s.size())), sink,
                            nullptr, status);
  if (U_FAILURE(status)) {
    // Only a text of 2 GiB or more fails here; fall back to the ASCII mapping, which never
    // loses a byte.
    out.assign(s);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z')
        c = static_cast<char>(c + ('a' - 'A'));
  }
  return out;
}

std::size_t scalarCount(std::string_view s) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < s.size(); ++count) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
    } else {
      next(s, i);
    }
  }
  return count;
}

std::string_view prefixScalars(std::string_view s, std::uint64_t n) {
  std::size_t i = 0;
  for (std::uint64_t taken = 0; taken < n && i < s.size(); ++taken) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
    } else {
      next(s, i);
    }
  }
  return s.substr(0, i);
}

std::string sanitize(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t start = i;
    if (next(bytes, i) < 0) {
      out.append("\xEF\xBF\xBD");
    } else {
      out.append(bytes.substr(start, i - start));
    }
  }
  return out;
}

bool isValid(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
    } else if (next(bytes, i) < 0) {
      return false;
    }
  }
  return true;
}

}  // namespace sorabel::unicode
