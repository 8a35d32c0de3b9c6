// The desktop program: registers the core with the shell, builds the configuration on a thread
// of its own and runs the window until it closes.
#include "config/app_config.hpp"
#include "app/dispatch.hpp"
#include "app/setup.hpp"
#include "common/os_error.hpp"
#include "platform/standard_streams.hpp"
#include "shell/shell_app.hpp"
#include "shell/web_process_heap.hpp"

#include <pthread.h>

#include <cstdlib>
#include <iostream>
#include <string_view>

#include <nlohmann/json.hpp>

namespace {

using namespace tavrel;
using namespace tavrel::desktop;

constexpr std::size_t configuration_stack_size = 8 * 1024 * 1024;

bool invoke_handler_entry(const std::string& command, nlohmann::json args, Responder responder,
                          std::shared_ptr<AppHandle> app) {
    return handle_invoke(command, std::move(args), std::move(responder), std::move(app));
}

void window_event_entry(Window& window, const WindowEvent& event) { handle_window_event(window, event); }

Status setup_entry(AppHandle& app) { return setup_backend(app); }

// The configuration with its page files is built on its own thread with a large stack.
Result<config::Context> build_configuration() {
    std::optional<config::Context> context;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, configuration_stack_size);
    pthread_t thread;
    const int started = pthread_create(
        &thread, &attributes,
        [](void* result) -> void* {
            static_cast<std::optional<config::Context>*>(result)->emplace(config::generated_context(config::page_assets()));
            return nullptr;
        },
        &context);
    pthread_attr_destroy(&attributes);
    if (started != 0) return error("cannot start the configuration thread: " + os_error_text(started));
    pthread_join(thread, nullptr);
    return std::move(*context);
}

// Only the automation build reads an argument, and only this exact one.
bool automation_requested([[maybe_unused]] int argc, [[maybe_unused]] char** argv) {
#ifdef TAVREL_AUTOMATION
    return argc == 2 && std::string_view(argv[1]) == "--automation";
#else
    return false;
#endif
}

}  // namespace

int main(int argc, char** argv) {
    shell::keep_web_process_heap();
    platform::open_closed_standard_streams();
    shell::ShellBuilder builder;
    builder.setup(setup_entry);
    builder.on_window_event(window_event_entry);
    builder.invoke_handler(invoke_handler_entry);

    Result<config::Context> context = build_configuration();
    if (!context) {
        std::cerr << context.error() << "\n";
        return EXIT_FAILURE;
    }
    Result<std::shared_ptr<shell::ShellApp>> app = builder.build(std::move(context).value(), automation_requested(argc, argv));
    if (!app) {
        std::cerr << "Tavrel could not start: " << app.error() << "\n";
        return EXIT_FAILURE;
    }
    if (Status ran = app.value()->run(); !ran) {
        std::cerr << ran.error() << "\n";
        return EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}
