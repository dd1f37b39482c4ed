// The play-together queue of the queue widget: its list and the six actions.
#include "base/unicode.h"
#include "server/api/api.h"

namespace sorabel::server::api {
namespace {

// The same number as kQueueCapacity in api_live.cpp, which bounds the entries that donations add;
// change both together.
constexpr std::size_t kCapacity = 200;
// Counted in Unicode scalars, not bytes. The refusal texts below spell out both limits, so they
// must change along.
constexpr std::size_t kMaxName = 60;
constexpr std::size_t kMaxMsg = 200;

// The queue after a change: answered, and announced to the account's widget pages.
Response changed(ApiContext& ctx, const User& user) {
  // Read once, so the answer and the published event carry the same list.
  auto list = queueList(ctx, user.id);
  publishQueue(ctx, user, list);
  return ok({{"queue", list}});
}

}  // namespace

Response queue(ApiContext& ctx, const Request& req, const Authed& a) {
  const std::int64_t uid = a.user.id;
  if (req.method == "GET")
    return ok({{"queue", queueList(ctx, uid)}});

  auto body = jsonBody(req);
  if (!body)
    return fail(400, errors::kBadJson);
  std::string act = textMember(*body, "act");
  constexpr std::string_view kMissing = "Entri antrian tidak ditemukan";

  if (act == "tambah") {
    // Trimmed before the checks, so a name of blanks alone is refused as empty.
    std::string name(unicode::trim(textMember(*body, "name")));
    std::string msg(unicode::trim(textMember(*body, "msg")));
    if (name.empty())
      return fail(400, "Nama pemain wajib diisi");
    if (unicode::scalarCount(name) > kMaxName)
      return fail(400, "Nama pemain maksimal 60 karakter");
    if (unicode::scalarCount(msg) > kMaxMsg)
      return fail(400, "Catatan maksimal 200 karakter");
    // An entry added by hand has the amount 0.
    if (!ctx.storage.queueAdd(uid, {0, name, 0, msg}, kCapacity)) {
      return fail(409, "Antrian sudah penuh");
    }
    return changed(ctx, a.user);
  }
  if (act == "kosongkan") {
    ctx.storage.queueClear(uid);
    return changed(ctx, a.user);
  }
  // "selesai" and "hapus" both remove the entry; "naik" and "turn" differ only in the flag given
  // to queueMove.
  if (act == "selesai" || act == "hapus" || act == "naik" || act == "turun") {
    auto id = idMember(*body, "id");
    bool found = false;
    if (id) {
      found = (act == "selesai" || act == "hapus") ? ctx.storage.queueRemove(uid, *id)
                                                   : ctx.storage.queueMove(uid, *id, act == "naik");
    }
    // A missing or unreadable id ends here too, and nothing is announced.
    if (!found)
      return fail(404, kMissing);
    return changed(ctx, a.user);
  }
  return fail(400, errors::kUnknownAction);
}

}  // namespace sorabel::server::api
