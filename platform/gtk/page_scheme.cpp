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

struct Served {
    std::span<const EmbeddedAsset> assets;
    std::string policy; // the Content-Security-Policy every answer carries; empty: none
    ServedImages images;
};

void respond(WebKitURISchemeRequest* request, const Served& served, GBytes* body,
             const char* content_type) {
    GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
    webkit_uri_scheme_response_set_content_type(response, content_type);
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    if (!served.policy.empty()) {
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_append(headers, "Content-Security-Policy", served.policy.c_str());
        webkit_uri_scheme_response_set_http_headers(response, headers); // takes the headers
    }
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

void serve_image(WebKitURISchemeRequest* request, const Served& served, const std::string& path) {
    auto image = served.images ? served.images(path) : std::nullopt;
    if (!image) return finish_with_error(request, G_IO_ERROR_NOT_FOUND, "no such image: " + path);
    // The bytes stay shared with the host's copy until WebKit has read them.
    auto* held = new std::shared_ptr<const std::string>(image->bytes);
    GBytes* body = g_bytes_new_with_free_func(
        (*held)->data(), (*held)->size(),
        [](gpointer bytes) { delete static_cast<std::shared_ptr<const std::string>*>(bytes); },
        held);
    respond(request, served, body, image->content_type.c_str());
    g_bytes_unref(body);
}

void serve(WebKitURISchemeRequest* request, gpointer served_ptr) {
    const auto& served = *static_cast<const Served*>(served_ptr);
    const char* raw = webkit_uri_scheme_request_get_path(request);
    std::string path = raw && *raw ? raw : "/";
    if (path.starts_with(host::artwork_path)) return serve_image(request, served, path);
    if (path == "/") path = "/index.html";
    const EmbeddedAsset* asset = find_asset(served.assets, path);
    if (!asset)
        return finish_with_error(request, G_IO_ERROR_NOT_FOUND, "no such page file: " + path);
    auto bytes = decompress_asset(*asset);
    if (!bytes) return finish_with_error(request, G_IO_ERROR_INVALID_DATA, bytes.error().text);

    GBytes* body = g_bytes_new(bytes->data(), bytes->size());
    respond(request, served, body, std::string(asset->mime).c_str());
    g_bytes_unref(body);
}

} // namespace

void register_page_scheme(WebKitWebContext* context, std::span<const EmbeddedAsset> assets,
                          std::string_view content_security_policy, ServedImages images) {
    // Freed with the context's scheme handler.
    auto* served = new Served{assets, std::string(content_security_policy), std::move(images)};
    webkit_web_context_register_uri_scheme(context, "lumabar", serve, served, [](gpointer data) {
        delete static_cast<Served*>(data);
    });
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "lumabar");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "lumabar");
}

} // namespace lumabar::gtk
