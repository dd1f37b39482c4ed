#include "saweria/decoder.h"

#include <array>
#include <boost/json/monotonic_resource.hpp>
#include <cmath>

#include "donations/donation_pipeline.h"
#include "host/json.h"
#include "host/read_number.h"

namespace sorabel {

namespace {

const boost::json::value kNull;

boost::json::string stringOr(const boost::json::value* v, std::string_view fallback) {
  // Boost.JSON copies keep the source's memory resource unless told otherwise; the
  // donation must not point into the message's arena.
  if (v != nullptr && v->is_string())
    return boost::json::string(boost::json::string_view(v->get_string()));
  return boost::json::string(fallback);
}

// One element of `data`; an element that is not an object reads as {}.
boost::json::object readItem(const boost::json::value& item) {
  const boost::json::value* tts = member(item, "tts");
  const boost::json::value* media = member(item, "media");
  const double amount = readNumber(member(item, "amount"), 0);

  boost::json::object donation;
  donation.reserve(6);
  donation.emplace("donator", stringOr(member(item, "donator"), "Seseorang"));
  donation.emplace("amount", std::isfinite(amount) ? boost::json::value(amount) : kNull);
  donation.emplace("message", stringOr(member(item, "message"), ""));
  donation.emplace("tts", stringOr(tts, ""));
  // Without a media object the overlay gets a flag: true when the item has no tts member at
  // all, whatever type a present one has.
  if (media != nullptr && media->is_object()) {
    donation.emplace("media", boost::json::object(media->get_object(), boost::json::storage_ptr()));
  } else {
    donation.emplace("media", tts == nullptr);
  }
  donation.emplace("test", false);
  return donation;
}

}  // namespace

std::vector<boost::json::object> decodeDonations(std::string_view text) {
  // The parsed message is read once and dropped: its memory comes from one arena, most
  // messages fitting the stack buffer. The donations copy what they keep onto the heap.
  std::array<unsigned char, 4096> buffer;
  boost::json::monotonic_resource arena(buffer.data(), buffer.size());
  const std::optional<boost::json::value> message = json::parse(text, &arena);
  if (!message)
    return {};

  const boost::json::value* type = member(*message, "type");
  if (type == nullptr || !type->is_string() || type->get_string() != "donation")
    return {};
  const boost::json::value* data = member(*message, "data");
  if (data == nullptr || !data->is_array())
    return {};

  std::vector<boost::json::object> donations;
  donations.reserve(data->get_array().size());
  for (const boost::json::value& item : data->get_array())
    donations.push_back(readItem(item));
  return donations;
}

void decode(std::string_view text, const std::shared_ptr<HostState>& state) {
  for (boost::json::object& donation : decodeDonations(text))
    spawnDonation(state, std::move(donation));
}

}  // namespace sorabel
