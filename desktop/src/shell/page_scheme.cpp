#include "shell/page_scheme.hpp"

#include <gio/gio.h>

namespace tavrel::desktop::shell {

namespace {

std::string own_prefix() { return std::string(config::page_origin) + "/"; }

void refuse(WebKitURISchemeRequest* request, const std::string& path) {
    GError* failure = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "No page file %s", path.c_str());
    webkit_uri_scheme_request_finish_error(request, failure);
    g_error_free(failure);
}

// Page files are answered whole from memory; never from disk.
void serve(WebKitURISchemeRequest* request, gpointer data) {
    const auto& context = *static_cast<const config::Context*>(data);
    const std::string uri = webkit_uri_scheme_request_get_uri(request);
    const char* raw_path = webkit_uri_scheme_request_get_path(request);
    const std::string path = raw_path ? raw_path : "";
    std::optional<std::string> bytes = is_own_page(uri) ? context.assets.file(path) : std::nullopt;
    if (!bytes) return refuse(request, path);

    auto* owned = new std::string(std::move(*bytes));
    const gsize size = owned->size();
    GBytes* body = g_bytes_new_with_free_func(
        owned->data(), size, [](gpointer text) { delete static_cast<std::string*>(text); }, owned);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
    g_bytes_unref(body);

    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    const char* type = content_type_of(path);
    webkit_uri_scheme_response_set_content_type(response, type);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    if (std::string_view(type) == "text/html") {
        soup_message_headers_append(headers, "Content-Security-Policy",
                                    config::page_policy(context.config, path).c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

}  // namespace

std::string page_uri(std::string_view page) { return own_prefix() + std::string(page); }

bool is_own_page(std::string_view uri) { return uri.starts_with(own_prefix()); }

const char* content_type_of(std::string_view path) {
    if (path.ends_with(".html")) return "text/html";
    if (path.ends_with(".css")) return "text/css";
    if (path.ends_with(".js")) return "text/javascript";
    if (path.ends_with(".png")) return "image/png";
    return "application/octet-stream";
}

void register_page_scheme(WebKitWebContext* web_context, const config::Context& context) {
    const std::string scheme(config::page_scheme);
    webkit_web_context_register_uri_scheme(web_context, scheme.c_str(), serve,
                                           const_cast<config::Context*>(&context), nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(web_context),
                                                          scheme.c_str());
}

}  // namespace tavrel::desktop::shell
