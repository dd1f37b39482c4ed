// The service's texts for the streamer in the control panel's second language.
//
// Endpoints answer with their Indonesian texts; the router turns the `error` of an answer into
// English when the request asks for it (the panel sends its language in Accept-Language with
// every call). Indonesian stays the default: a request that names no language, or another one,
// gets the Indonesian text. Pure functions, safe from any thread.
#pragma once

#include <string_view>

#include "server/http/http_types.h"

namespace sorabel::server {

enum class Language { indonesian, english };

// The language an Accept-Language value asks for: the listed tag with the highest weight
// among "id" and "en" (subtags such as "en-US" count as their language); Indonesian when
// neither is listed.
Language requestedLanguage(std::string_view acceptLanguage);

// The English text of one of the service's Indonesian texts; "" when it has none.
std::string_view englishText(std::string_view indonesian);

// Rewrites the `error` of a JSON failure answer into `language`; other answers stay as they are.
void translateError(Response& res, Language language);

}  // namespace sorabel::server
