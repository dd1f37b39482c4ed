#include "saweria/decoder.h"

#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/parse_options.hpp>
#include <boost/json/value_stack.hpp>
#include <cmath>
#include <optional>

#include "base/json.h"
#include "base/read_number.h"

namespace sorabel {

namespace {

// What one element of `data` says, as far as the decoder reads it. Duplicate members take
// their last value, as in a parsed Boost.JSON object.
struct Item {
  std::optional<boost::json::string> donator;  // set only when the member is a string
  std::optional<boost::json::string> message;
  std::optional<boost::json::string> tts;
  bool hasTts = false;  // a tts member of any type, null included
  double amount = 0;
  std::optional<boost::json::object> media;  // set only when the member is an object

  boost::json::object toDonation() && {
    boost::json::object donation;
    donation.reserve(6);
    donation.emplace("donator", donator ? std::move(*donator) : boost::json::string("Seseorang"));
    if (std::isfinite(amount)) {
      donation.emplace("amount", amount);
    } else {
      donation.emplace("amount", nullptr);
    }
    donation.emplace("message", message ? std::move(*message) : boost::json::string());
    donation.emplace("tts", tts ? std::move(*tts) : boost::json::string());
    // Without a media object the overlay gets a flag: true when the item has no tts member
    // at all, whatever type a present one has.
    if (media) {
      donation.emplace("media", std::move(*media));
    } else {
      donation.emplace("media", !hasTts);
    }
    donation.emplace("test", false);
    return donation;
  }
};

// A Boost.JSON parse handler that reads the donations straight from the parser's events: it
// keeps the five item members and builds only the media objects as values, so the rest of a
// message (ids, timestamps, sound settings) costs no allocation. The result matches reading
// the parsed value member by member; tests/fuzz checks it against that reading.
//
// Depth counts the open containers: the message object is depth 1, the data array depth 2,
// an item object depth 3 and an item's media object depth 4.
class DonationHandler : public json::ParserLimits {
 public:
  using error_code = boost::json::error_code;
  using string_view = boost::json::string_view;

  // The donations, once the whole text has parsed.
  std::vector<boost::json::object> take() && {
    std::vector<boost::json::object> donations;
    if (!topIsObject_ || !typeIsDonation_ || !dataIsArray_)
      return donations;
    donations.reserve(items_.size());
    for (Item& item : items_)
      donations.push_back(std::move(item).toDonation());
    return donations;
  }

  bool on_document_begin(error_code&) { return true; }
  bool on_document_end(error_code&) { return true; }

  bool on_object_begin(error_code&) {
    if (mediaDepth_ > 0) {
      ++mediaDepth_;
    } else if (depth_ == 0) {
      topIsObject_ = true;
    } else if (depth_ == 3 && itemOpen_ && field_ == Field::Media) {
      mediaDepth_ = 1;
      mediaStack_.reset();
    } else {
      otherValue();
      if (depth_ == 2 && dataOpen_)
        itemOpen_ = true;
    }
    ++depth_;
    return true;
  }

  bool on_object_end(std::size_t n, error_code&) {
    --depth_;
    if (mediaDepth_ > 0) {
      mediaStack_.push_object(n);
      if (--mediaDepth_ == 0) {
        boost::json::value media = mediaStack_.release();
        items_.back().media = std::move(media.get_object());
      }
    } else if (depth_ == 2 && itemOpen_) {
      itemOpen_ = false;
    }
    return true;
  }

  bool on_array_begin(error_code&) {
    if (mediaDepth_ > 0) {
      ++mediaDepth_;
    } else if (depth_ == 1 && topIsObject_ && topKey_ == TopKey::Data) {
      dataIsArray_ = true;
      dataOpen_ = true;
      items_.clear();
    } else {
      otherValue();
    }
    ++depth_;
    return true;
  }

  bool on_array_end(std::size_t n, error_code&) {
    --depth_;
    if (mediaDepth_ > 0) {
      mediaStack_.push_array(n);
      --mediaDepth_;  // an array never ends the media object itself
    } else if (depth_ == 1 && dataOpen_) {
      dataOpen_ = false;
    }
    return true;
  }

  bool on_key_part(string_view s, std::size_t, error_code&) { return textPart(s); }

  bool on_key(string_view s, std::size_t, error_code&) {
    if (mediaDepth_ > 0) {
      mediaStack_.push_key(s);
      return true;
    }
    const std::string_view key = whole(s);
    if (depth_ == 1 && topIsObject_) {
      topKey_ = key == "type" ? TopKey::Type : key == "data" ? TopKey::Data : TopKey::Other;
    } else if (depth_ == 3 && itemOpen_) {
      field_ = key == "donator"   ? Field::Donator
               : key == "amount"  ? Field::Amount
               : key == "message" ? Field::Message
               : key == "tts"     ? Field::Tts
               : key == "media"   ? Field::Media
                                  : Field::Other;
      if (field_ == Field::Tts)
        items_.back().hasTts = true;
    }
    parts_.clear();
    return true;
  }

  bool on_string_part(string_view s, std::size_t, error_code&) { return textPart(s); }

  bool on_string(string_view s, std::size_t, error_code&) {
    if (mediaDepth_ > 0) {
      mediaStack_.push_string(s);
      return true;
    }
    const std::string_view text = whole(s);
    if (depth_ == 1 && topIsObject_ && topKey_ == TopKey::Type) {
      typeIsDonation_ = text == "donation";
    } else if (isItemMember()) {
      Item& item = items_.back();
      switch (field_) {
        case Field::Donator:
          item.donator.emplace(boost::json::string_view(text));
          break;
        case Field::Message:
          item.message.emplace(boost::json::string_view(text));
          break;
        case Field::Tts:
          item.tts.emplace(boost::json::string_view(text));
          break;
        case Field::Amount:
          item.amount = parseDecimal(text).value_or(0);
          break;
        case Field::Media:
          item.media.reset();
          break;
        case Field::Other:
          break;
      }
    } else {
      otherValue();
    }
    parts_.clear();
    return true;
  }

  bool on_number_part(string_view s, error_code&) {
    if (mediaDepth_ > 0 || isItemMember())
      numberParts_.append(s.data(), s.size());
    return true;
  }

  bool on_int64(std::int64_t i, string_view, error_code&) {
    if (mediaDepth_ > 0) {
      mediaStack_.push_int64(i);
    } else {
      numberValue(static_cast<double>(i));
    }
    numberParts_.clear();
    return true;
  }

  bool on_uint64(std::uint64_t u, string_view, error_code&) {
    if (mediaDepth_ > 0) {
      mediaStack_.push_uint64(u);
    } else {
      numberValue(static_cast<double>(u));
    }
    numberParts_.clear();
    return true;
  }

  bool on_double(double approximate, string_view s, error_code&) {
    if (mediaDepth_ > 0 || isItemMember()) {
      std::string_view text(s.data(), s.size());
      if (!numberParts_.empty()) {
        numberParts_.append(text);
        text = numberParts_;
      }
      const double exact = json::exactDouble(text, approximate);
      if (mediaDepth_ > 0) {
        mediaStack_.push_double(exact);
      } else {
        numberValue(exact);
      }
    } else {
      otherValue();
    }
    numberParts_.clear();
    return true;
  }

  bool on_bool(bool b, error_code&) {
    if (mediaDepth_ > 0) {
      mediaStack_.push_bool(b);
    } else {
      otherValue();
    }
    return true;
  }

  bool on_null(error_code&) {
    if (mediaDepth_ > 0) {
      mediaStack_.push_null();
    } else {
      otherValue();
    }
    return true;
  }

  bool on_comment_part(string_view, error_code&) { return true; }
  bool on_comment(string_view, error_code&) { return true; }

 private:
  enum class TopKey { Other, Type, Data };
  enum class Field { Other, Donator, Amount, Message, Tts, Media };

  // An early part of a key or string: into the media object, or kept until the text is whole.
  bool textPart(string_view s) {
    if (mediaDepth_ > 0) {
      mediaStack_.push_chars(s);
    } else {
      parts_.append(s.data(), s.size());
    }
    return true;
  }

  // The text of a key or string whose earlier parts were collected in parts_.
  std::string_view whole(string_view last) {
    if (parts_.empty())
      return {last.data(), last.size()};
    parts_.append(last.data(), last.size());
    return parts_;
  }

  bool isItemMember() const { return depth_ == 3 && itemOpen_ && mediaDepth_ == 0; }

  // A value of the wrong type for whatever it is the value of.
  void wrongType() {
    if (depth_ == 1 && topIsObject_) {
      if (topKey_ == TopKey::Type)
        typeIsDonation_ = false;
      if (topKey_ == TopKey::Data) {
        dataIsArray_ = false;
        items_.clear();
      }
    } else if (isItemMember()) {
      Item& item = items_.back();
      switch (field_) {
        case Field::Donator:
          item.donator.reset();
          break;
        case Field::Message:
          item.message.reset();
          break;
        case Field::Tts:
          item.tts.reset();
          break;
        case Field::Amount:
          item.amount = 0;
          break;
        case Field::Media:
          item.media.reset();
          break;
        case Field::Other:
          break;
      }
    }
  }

  // A value (scalar or container) that the handler does not take as such: an element of data
  // of any kind starts an item, which only an object fills; elsewhere it is of the wrong type
  // for whatever it is the value of.
  void otherValue() {
    if (depth_ == 2 && dataOpen_) {
      items_.emplace_back();
    } else {
      wrongType();
    }
  }

  void numberValue(double value) {
    if (isItemMember() && field_ == Field::Amount) {
      items_.back().amount = value;
    } else {
      otherValue();
    }
  }

  int depth_ = 0;
  bool topIsObject_ = false;
  bool typeIsDonation_ = false;
  bool dataIsArray_ = false;
  bool dataOpen_ = false;  // inside the data array (its elements are at depth 2)
  bool itemOpen_ = false;  // inside an item object (its members are at depth 3)
  TopKey topKey_ = TopKey::Other;
  Field field_ = Field::Other;
  std::vector<Item> items_;
  int mediaDepth_ = 0;  // open containers of the media object being built
  boost::json::value_stack mediaStack_;
  std::string parts_;        // earlier parts of the current key or string
  std::string numberParts_;  // earlier parts of the current number
};

}  // namespace

std::vector<boost::json::object> decodeDonations(std::string_view text) {
  boost::json::parse_options options;
  options.max_depth = json::kMaxDepth;
  try {
    boost::json::basic_parser<DonationHandler> parser(options);
    boost::json::error_code ec;
    const std::size_t used = parser.write_some(false, text.data(), text.size(), ec);
    if (ec || !parser.done() || used != text.size())
      return {};
    return std::move(parser.handler()).take();
  } catch (const std::exception&) {
    // Exhausted memory or a string beyond Boost.JSON's limit: the message is dropped.
    return {};
  }
}

void decode(std::string_view text, const std::shared_ptr<HostState>& state) {
  DonationPipeline* pipeline = state->services.pipeline.get();
  if (!pipeline)
    return;
  for (boost::json::object& donation : decodeDonations(text))
    pipeline->spawn(state, std::move(donation));
}

}  // namespace sorabel
