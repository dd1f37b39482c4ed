#include "base/json.h"

#include <algorithm>
#include <array>
#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/parse_options.hpp>
#include <boost/json/value_stack.hpp>
#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

namespace sorabel::json {

namespace {

// Boost.JSON's own parser builds the value exactly like this handler, except that its
// doubles may be one unit in the last place off (17-digit values such as 1916.6059418834666
// come out as a neighbour). Numbers that are not integers are read again here with
// from_chars, which is exact, so a double read and written by the host keeps its value.
struct ExactNumberHandler : ParserLimits {
  using error_code = boost::json::error_code;
  using string_view = boost::json::string_view;

  boost::json::value_stack st;
  std::string numberPrefix;  // the parts of a number split across input buffers

  // The stack's own scratch memory is the default resource; `sp` is for the built value.
  explicit ExactNumberHandler(boost::json::storage_ptr sp) { st.reset(std::move(sp)); }

  bool on_document_begin(error_code&) { return true; }
  bool on_document_end(error_code&) { return true; }
  bool on_object_begin(error_code&) { return true; }
  bool on_object_end(std::size_t n, error_code&) {
    st.push_object(n);
    return true;
  }
  bool on_array_begin(error_code&) { return true; }
  bool on_array_end(std::size_t n, error_code&) {
    st.push_array(n);
    return true;
  }
  bool on_key_part(string_view s, std::size_t, error_code&) {
    st.push_chars(s);
    return true;
  }
  bool on_key(string_view s, std::size_t, error_code&) {
    st.push_key(s);
    return true;
  }
  bool on_string_part(string_view s, std::size_t, error_code&) {
    st.push_chars(s);
    return true;
  }
  bool on_string(string_view s, std::size_t, error_code&) {
    st.push_string(s);
    return true;
  }
  bool on_number_part(string_view s, error_code&) {
    numberPrefix.append(s.data(), s.size());
    return true;
  }
  bool on_int64(std::int64_t i, string_view, error_code&) {
    numberPrefix.clear();
    st.push_int64(i);
    return true;
  }
  bool on_uint64(std::uint64_t u, string_view, error_code&) {
    numberPrefix.clear();
    st.push_uint64(u);
    return true;
  }
  bool on_double(double approximate, string_view s, error_code&) {
    std::string_view text(s.data(), s.size());
    if (!numberPrefix.empty()) {
      numberPrefix.append(text);
      text = numberPrefix;
    }
    st.push_double(exactDouble(text, approximate));
    numberPrefix.clear();
    return true;
  }
  bool on_bool(bool b, error_code&) {
    st.push_bool(b);
    return true;
  }
  bool on_null(error_code&) {
    st.push_null();
    return true;
  }
  bool on_comment_part(string_view, error_code&) { return true; }
  bool on_comment(string_view, error_code&) { return true; }
};

}  // namespace

double exactDouble(std::string_view number, double approximate) {
  double exact = 0;
  auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), exact);
  return ec == std::errc() && end == number.data() + number.size() ? exact : approximate;
}

std::optional<boost::json::value> parse(std::string_view text) {
  return parse(text, boost::json::storage_ptr());
}

std::optional<boost::json::value> parse(std::string_view text, boost::json::storage_ptr sp) {
  boost::json::parse_options options;
  options.max_depth = kMaxDepth;
  // Building the value throws on exhausted memory or a string beyond Boost.JSON's size
  // limit; such an input is rejected like any other invalid text.
  try {
    boost::json::basic_parser<ExactNumberHandler> parser(options, std::move(sp));
    boost::json::error_code ec;
    const std::size_t used = parser.write_some(false, text.data(), text.size(), ec);
    if (ec || !parser.done() || used != text.size())
      return std::nullopt;
    return parser.handler().st.release();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

namespace {

constexpr char kHex[] = "0123456789abcdef";

// The escape for one byte, or nullptr when the byte is written as itself.
constexpr std::array<const char*, 128> makeEscapes() {
  std::array<const char*, 128> table{};
  table['"'] = "\\\"";
  table['\\'] = "\\\\";
  table['\b'] = "\\b";
  table['\t'] = "\\t";
  table['\n'] = "\\n";
  table['\f'] = "\\f";
  table['\r'] = "\\r";
  return table;
}
constexpr std::array<const char*, 128> kEscapes = makeEscapes();

constexpr std::array<bool, 256> makeNeedsEscape() {
  std::array<bool, 256> table{};
  for (int c = 0; c < 0x20; ++c)
    table[c] = true;
  table['"'] = true;
  table['\\'] = true;
  return table;
}
constexpr std::array<bool, 256> kNeedsEscape = makeNeedsEscape();

void writeValue(std::string& out, const boost::json::value& v);

void writeObject(std::string& out, const boost::json::object& obj) {
  using Member = const boost::json::key_value_pair*;
  // Most objects on the donation path have fewer than 16 members: sort pointers on the stack
  // and fall back to the heap only for larger ones.
  constexpr std::size_t kInline = 16;
  std::array<Member, kInline> inlineMembers;
  std::vector<Member> heapMembers;
  Member* first = inlineMembers.data();
  if (obj.size() > kInline) {
    heapMembers.resize(obj.size());
    first = heapMembers.data();
  }
  Member* last = first;
  for (const auto& kv : obj)
    *last++ = &kv;
  // string_view compares through char_traits<char>, i.e. memcmp: unsigned byte order.
  std::sort(first, last, [](Member a, Member b) { return a->key() < b->key(); });

  out.push_back('{');
  for (Member* m = first; m != last; ++m) {
    if (m != first)
      out.push_back(',');
    quoteTo(out, (*m)->key());
    out.push_back(':');
    writeValue(out, (*m)->value());
  }
  out.push_back('}');
}

void writeArray(std::string& out, const boost::json::array& arr) {
  out.push_back('[');
  bool firstElement = true;
  for (const auto& element : arr) {
    if (!firstElement)
      out.push_back(',');
    firstElement = false;
    writeValue(out, element);
  }
  out.push_back(']');
}

template <class Integer>
void writeInteger(std::string& out, Integer i) {
  char buffer[24];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, i);
  (void)ec;  // 24 bytes hold every 64-bit integer
  out.append(buffer, end);
}

void writeValue(std::string& out, const boost::json::value& v) {
  switch (v.kind()) {
    case boost::json::kind::null:
      out.append("null");
      return;
    case boost::json::kind::bool_:
      out.append(v.get_bool() ? "true" : "false");
      return;
    case boost::json::kind::int64:
      writeInteger(out, v.get_int64());
      return;
    case boost::json::kind::uint64:
      writeInteger(out, v.get_uint64());
      return;
    case boost::json::kind::double_:
      writeDouble(out, v.get_double());
      return;
    case boost::json::kind::string:
      quoteTo(out, v.get_string());
      return;
    case boost::json::kind::array:
      writeArray(out, v.get_array());
      return;
    case boost::json::kind::object:
      writeObject(out, v.get_object());
      return;
  }
}

}  // namespace

std::string write(const boost::json::value& v) {
  std::string out;
  writeTo(out, v);
  return out;
}

void writeTo(std::string& out, const boost::json::value& v) {
  writeValue(out, v);
}

std::string write(const boost::json::object& obj) {
  std::string out;
  writeObject(out, obj);
  return out;
}

void writeTo(std::string& out, const boost::json::object& obj) {
  writeObject(out, obj);
}

std::string write(const boost::json::array& arr) {
  std::string out;
  writeArray(out, arr);
  return out;
}

void writeTo(std::string& out, const boost::json::array& arr) {
  writeArray(out, arr);
}

std::string quote(std::string_view s) {
  std::string out;
  quoteTo(out, s);
  return out;
}

void quoteTo(std::string& out, std::string_view s) {
  out.reserve(out.size() + s.size() + 2);
  out.push_back('"');
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  while (p != end) {
    // Copy the longest run that needs no escape in one go.
    const auto* run = p;
    while (p != end && !kNeedsEscape[*p])
      ++p;
    out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
    if (p == end)
      break;
    const unsigned char c = *p++;
    if (const char* escape = kEscapes[c]) {
      out.append(escape);
    } else {
      const char unicodeEscape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
      out.append(unicodeEscape, sizeof unicodeEscape);
    }
  }
  out.push_back('"');
}

void writeDouble(std::string& out, double d) {
  if (!std::isfinite(d)) {
    out.append("null");
    return;
  }
  if (std::signbit(d))
    out.push_back('-');
  d = std::fabs(d);
  if (d == 0) {
    out.append("0.0");
    return;
  }

  // The shortest round-trip digits come from to_chars in scientific form ("d.ddde±XX");
  // they are then laid out the way the Ryu reference formatter does.
  char sci[32];
  auto [sciEnd, ec] = std::to_chars(sci, sci + sizeof sci, d, std::chars_format::scientific);
  (void)ec;  // 32 bytes hold every shortest scientific double
  const char* ePos = std::find(sci, sciEnd, 'e');
  char digits[20];
  int length = 0;
  for (const char* p = sci; p != ePos; ++p)
    if (*p != '.')
      digits[length++] = *p;
  int sciExponent = 0;
  const char* expStart = ePos + 1;
  if (*expStart == '+')
    ++expStart;
  std::from_chars(expStart, sciEnd, sciExponent);

  // value = 0.digits × 10^pointPos; lastExp is the power of ten of the last digit.
  const int pointPos = sciExponent + 1;
  const int lastExp = pointPos - length;

  if (lastExp >= 0 && pointPos <= 16) {
    // A whole number up to 16 digits: 25000.0, 1000000000000000.0.
    out.append(digits, length);
    out.append(static_cast<std::size_t>(lastExp), '0');
    out.append(".0");
  } else if (pointPos > 0 && pointPos <= 16) {
    // The point falls inside the digits: 1234.5.
    out.append(digits, pointPos);
    out.push_back('.');
    out.append(digits + pointPos, length - pointPos);
  } else if (pointPos > -5 && pointPos <= 0) {
    // Small, with at most four zeros after the point: 0.00001.
    out.append("0.");
    out.append(static_cast<std::size_t>(-pointPos), '0');
    out.append(digits, length);
  } else {
    // Exponent form: 1e16, 1.5e-7.
    out.push_back(digits[0]);
    if (length > 1) {
      out.push_back('.');
      out.append(digits + 1, length - 1);
    }
    out.push_back('e');
    writeInteger(out, pointPos - 1);
  }
}

}  // namespace sorabel::json
