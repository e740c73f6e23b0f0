/*
 * Answers page requests for the application's scheme out of the embedded asset table.
 * register_asset_scheme hands serve to WebKit with the application context as its data. serve then
 * checks the method, maps the address to a path, looks the path up and builds a 200 response, or
 * ends in refuse. Either way the request is finished exactly once.
 */
#include "shell/asset_scheme.h"

#include <libsoup/soup.h>

#include <string>

#include "app/config/configuration.h"
#include "shell/app_origin.h"

namespace ferncrest::shell {
namespace {

// The page sees a failed load, not an HTTP status. The error stays this function's own, so it is
// freed after the call.
void refuse(WebKitURISchemeRequest* request, const char* why) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, why);
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
    const auto& context = *static_cast<const app::config::AppContext*>(data);
    const gchar* method = webkit_uri_scheme_request_get_http_method(request);
    // A null method passes as if it were GET.
    if (method != nullptr && g_strcmp0(method, "GET") != 0 && g_strcmp0(method, "HEAD") != 0) {
        refuse(request, "method not allowed");
        return;
    }
    auto path = asset_path_for(webkit_uri_scheme_request_get_uri(request));
    if (!path) {
        refuse(request, "not found");
        return;
    }
    auto bytes = context.assets.get(*path);
    if (!bytes) {
        refuse(request, "not found");
        return;
    }
    // Read before the move below, which takes the contents out of bytes.
    const gsize length = bytes->size();
    // The GBytes borrows the vector's memory, so the vector moves to the heap and is deleted by
    // the free function when the last reference to the GBytes goes. The stream holds such a
    // reference, which is why body can be released right after the stream is made.
    auto* owned = new std::vector<uint8_t>(std::move(*bytes));
    GBytes* body = g_bytes_new_with_free_func(
        owned->data(), owned->size(),
        [](gpointer raw) { delete static_cast<std::vector<uint8_t>*>(raw); }, owned);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
    g_bytes_unref(body);

    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(length));
    g_object_unref(stream);
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    std::string type(mime_type_for(*path));
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    const std::string policy = page_policy(context.configuration.content_security_policy,
                                           context.assets.hash_sources(*path));
    soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
    // Makes WebKit go by the declared type, so a script whose extension mime_type_for does not
    // know would not run.
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    soup_message_headers_append(headers, "Content-Type", type.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

}  // namespace

void register_asset_scheme(WebKitWebContext* context, const app::config::AppContext& app_context) {
    const std::string scheme(app::config::kAppScheme);
    // The cast drops const to fit gpointer; serve reads the data back as const. No destroy
    // function is given, since the record belongs to the caller.
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), &serve,
                                           const_cast<app::config::AppContext*>(&app_context),
                                           nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace ferncrest::shell
