#pragma once
// The "tavrel" scheme: the program's page files, served from the embedded table.
#include "config/app_config.hpp"

#include <optional>
#include <string>
#include <string_view>

#include <webkit2/webkit2.h>

namespace tavrel::desktop::shell {

// "tavrel://app/index.html" for "index.html".
std::string page_uri(std::string_view page);
// Whether the address is one of the program's own pages.
bool is_own_page(std::string_view uri);
// The content type of a page file, by its extension.
const char* content_type_of(std::string_view path);

// A page file answered late, as a busy machine serves it.
struct LatePageFile {
    std::string path;  // as the page asks for it: "renderer.js"
    unsigned milliseconds = 0;
};

// For the automation build's tests: TAVREL_AUTOMATION_LATE_PAGE_FILE="renderer.js:400".
std::optional<LatePageFile> late_page_file_from_environment();

// Registers the scheme on the context, marked secure. The context object must outlive the context.
void register_page_scheme(WebKitWebContext* web_context, const config::Context& context,
                          std::optional<LatePageFile> late = std::nullopt);

}  // namespace tavrel::desktop::shell
