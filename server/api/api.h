// The endpoints under /api/, one function each, grouped by file:
//   api_account.cpp  login, register, me, logout, password, settings
//   api_files.cpp    upload, remove, file
//   api_live.cpp     push, overlay, events
//   api_history.cpp  history
//   api_queue.cpp    queue
//   api_widget.cpp   widget (the widget pages' stored data)
//   api_info.cpp     app, health, data, templates, report
// Each runs on the work pool and answers JSON {"ok":…} (file.php and events.php excepted).
// Those taking an Authed run only for a valid bearer token: the router answers 401 otherwise.
#pragma once

#include "server/api/api_context.h"

namespace sorabel::server::api {

Response login(ApiContext& ctx, const Request& req);
Response registerAccount(ApiContext& ctx, const Request& req);
Response me(ApiContext& ctx, const Request& req, const Authed& a);
Response logout(ApiContext& ctx, const Request& req, const Authed& a);
Response password(ApiContext& ctx, const Request& req, const Authed& a);
Response settings(ApiContext& ctx, const Request& req, const Authed& a);

Response upload(ApiContext& ctx, const Request& req, const Authed& a);
Response remove(ApiContext& ctx, const Request& req, const Authed& a);
Response file(ApiContext& ctx, const Request& req);

Response push(ApiContext& ctx, const Request& req, const Authed& a);
Response overlay(ApiContext& ctx, const Request& req);
// POST overlay.php: a new overlay key; the old address stops working at once.
Response renewOverlayKey(ApiContext& ctx, const Request& req, const Authed& a);
Response events(ApiContext& ctx, const Request& req);

Response history(ApiContext& ctx, const Request& req, const Authed& a);
Response queue(ApiContext& ctx, const Request& req, const Authed& a);
Response widget(ApiContext& ctx, const Request& req);

// The account's play-together queue as the answers and the widget carry it.
boost::json::array queueList(ApiContext& ctx, std::int64_t userId);
// Tells the account's open pages the queue's new order, so the queue widget follows every
// action and every donation that joined at once.
void publishQueue(ApiContext& ctx, const User& user, const boost::json::array& list);

Response app(ApiContext& ctx, const Request& req);
// For load balancers and monitoring: 200 while the storage answers and, with several instances,
// the live events of the others arrive; 503 otherwise.
Response health(ApiContext& ctx, const Request& req);
Response data(ApiContext& ctx, const Request& req);
Response templates(ApiContext& ctx, const Request& req);
Response report(ApiContext& ctx, const Request& req, const Authed& a);

// {"ok":true,"settings":…,"user":{…}} as JSON text, written straight into one string: me.php
// answers it on every start of the control panel. Without "settings" when `settingsJson` is
// empty; otherwise it must be a JSON object text.
std::string userRecordAnswer(const ServiceConfig& config, const User& user,
                             std::string_view settingsJson);

}  // namespace sorabel::server::api
