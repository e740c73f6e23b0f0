// Serving the embedded front-end files on the application's own scheme.
#pragma once

#include <webkit2/webkit2.h>

#include "app/config/app_context.h"

namespace ferncrest::shell {

// Registers the scheme with `context`, marked secure and CORS-enabled. Requests are answered
// from the asset provider's table only, each page with the policy (plus its hash sources); a
// path not in the table, another host or a method other than GET/HEAD is refused. The context
// record must outlive the web context.
void register_asset_scheme(WebKitWebContext* context, const app::config::AppContext& app_context);

}  // namespace ferncrest::shell
