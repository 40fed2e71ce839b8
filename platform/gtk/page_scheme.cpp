#include "page_scheme.hpp"

#include <string>

namespace lumabar::gtk {
namespace {

void finish_with_error(WebKitURISchemeRequest* request, GIOErrorEnum code,
                       const std::string& text) {
    GError* error = g_error_new_literal(G_IO_ERROR, code, text.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

struct Site {
    std::span<const EmbeddedAsset> assets;
    std::string policy; // the Content-Security-Policy every answer carries; empty: none
};

void serve(WebKitURISchemeRequest* request, gpointer site_ptr) {
    const auto& site = *static_cast<const Site*>(site_ptr);
    const auto& table = site.assets;
    const char* raw = webkit_uri_scheme_request_get_path(request);
    std::string path = raw && *raw ? raw : "/";
    if (path == "/") path = "/index.html";
    const EmbeddedAsset* asset = find_asset(table, path);
    if (!asset)
        return finish_with_error(request, G_IO_ERROR_NOT_FOUND, "no such page file: " + path);
    auto bytes = decompress_asset(*asset);
    if (!bytes) return finish_with_error(request, G_IO_ERROR_INVALID_DATA, bytes.error().text);

    GBytes* body = g_bytes_new(bytes->data(), bytes->size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(bytes->size()));
    webkit_uri_scheme_response_set_content_type(response, std::string(asset->mime).c_str());
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    if (!site.policy.empty()) {
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_append(headers, "Content-Security-Policy", site.policy.c_str());
        webkit_uri_scheme_response_set_http_headers(response, headers); // takes the headers
    }
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(body);
}

} // namespace

void register_page_scheme(WebKitWebContext* context, std::span<const EmbeddedAsset> assets,
                          std::string_view content_security_policy) {
    auto* site =
        new Site{assets, std::string(content_security_policy)}; // lives as long as the process
    webkit_web_context_register_uri_scheme(context, "lumabar", serve, site, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "lumabar");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "lumabar");
}

} // namespace lumabar::gtk
