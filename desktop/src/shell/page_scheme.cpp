/*
 * Answers requests for the page scheme from the asset table in memory. Registration gives serve a
 * SchemeData, which it reads on each request. An address outside the own prefix, or a path the
 * table does not have, ends in a not-found error; other requests get the bytes, a content type
 * and, for HTML, a policy header. The response is finished at once, or by a timer when the path is
 * the one marked late. page_uri and is_own_page share one prefix, so an address built here passes
 * the check.
 */
#include "shell/page_scheme.hpp"

#include <charconv>
#include <cstdlib>

#include <gio/gio.h>

namespace tavrel::desktop::shell {

namespace {

struct SchemeData {
    const config::Context& context;
    std::optional<LatePageFile> late;
};

std::string own_prefix() { return std::string(config::page_origin) + "/"; }

bool is_late(const std::optional<LatePageFile>& late, std::string_view path) {
    // Both "/renderer.js" and "renderer.js" match a late path of "renderer.js".
    if (path.starts_with('/')) path.remove_prefix(1);
    return late && late->path == path;
}

void finish_after(WebKitURISchemeRequest* request, WebKitURISchemeResponse* response, unsigned milliseconds) {
    struct Answer {
        WebKitURISchemeRequest* request;
        WebKitURISchemeResponse* response;
    };
    // serve drops its own reference to the response before the timer fires, so the pending answer
    // holds references to both objects and releases them once finished.
    auto* answer = new Answer{WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)),
                              WEBKIT_URI_SCHEME_RESPONSE(g_object_ref(response))};
    g_timeout_add(milliseconds, [](gpointer data) -> gboolean {
        auto* late = static_cast<Answer*>(data);
        webkit_uri_scheme_request_finish_with_response(late->request, late->response);
        g_object_unref(late->response);
        g_object_unref(late->request);
        delete late;
        return G_SOURCE_REMOVE;
    }, answer);
}

void refuse(WebKitURISchemeRequest* request, const std::string& path) {
    GError* failure = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "No page file %s", path.c_str());
    webkit_uri_scheme_request_finish_error(request, failure);
    g_error_free(failure);
}

// Page files are answered whole from memory; never from disk.
void serve(WebKitURISchemeRequest* request, gpointer data) {
    const SchemeData& scheme = *static_cast<const SchemeData*>(data);
    const config::Context& context = scheme.context;
    const std::string uri = webkit_uri_scheme_request_get_uri(request);
    const char* raw_path = webkit_uri_scheme_request_get_path(request);
    const std::string path = raw_path ? raw_path : "";
    std::optional<std::string> bytes = is_own_page(uri) ? context.assets.file(path) : std::nullopt;
    if (!bytes) return refuse(request, path);

    auto* owned = new std::string(std::move(*bytes));
    const gsize size = owned->size();
    // The bytes take over the heap string and delete it with their last reference. The stream
    // keeps one, so the local reference can go at once while the text lives as long as the stream.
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
    // The response takes ownership of the headers, so they are not released here.
    webkit_uri_scheme_response_set_http_headers(response, headers);
    if (is_late(scheme.late, path)) finish_after(request, response, scheme.late->milliseconds);
    else webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

}  // namespace

std::string page_uri(std::string_view page) { return own_prefix() + std::string(page); }

bool is_own_page(std::string_view uri) { return uri.starts_with(own_prefix()); }

const char* content_type_of(std::string_view path) {
    // The match is case-sensitive: "a.PNG" falls through to the generic type.
    if (path.ends_with(".html")) return "text/html";
    if (path.ends_with(".css")) return "text/css";
    if (path.ends_with(".js")) return "text/javascript";
    if (path.ends_with(".png")) return "image/png";
    return "application/octet-stream";
}

std::optional<LatePageFile> late_page_file_from_environment() {
    const char* named = std::getenv("TAVREL_AUTOMATION_LATE_PAGE_FILE");
    const std::string_view text = named ? named : "";
    // The last colon splits the text, so a path may contain colons itself: "a:b:400" gives "a:b"
    // and 400.
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    LatePageFile late{std::string(text.substr(0, colon)), 0};
    const std::string_view digits = text.substr(colon + 1);
    const auto [end, failed] = std::from_chars(digits.data(), digits.data() + digits.size(), late.milliseconds);
    // The whole rest must be a number that fits: "400ms" stops early at the "m", while an empty
    // rest, a minus sign or an overflow makes from_chars fail. Each case means no late file.
    if (failed != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return late;
}

void register_page_scheme(WebKitWebContext* web_context, const config::Context& context,
                          std::optional<LatePageFile> late) {
    const std::string scheme(config::page_scheme);
    // The web context owns the SchemeData and frees it through the callback below.
    webkit_web_context_register_uri_scheme(web_context, scheme.c_str(), serve, new SchemeData{context, std::move(late)},
                                           [](gpointer data) { delete static_cast<SchemeData*>(data); });
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(web_context),
                                                          scheme.c_str());
}

}  // namespace tavrel::desktop::shell
