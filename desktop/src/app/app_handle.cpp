/*
 * Keeps one Backend reference behind a mutex, so registering and reading may happen on different
 * threads; readers get their own reference.
 */
#include "app/app_handle.hpp"

namespace tavrel::desktop {

bool StateRegistry::manage(std::shared_ptr<Backend> backend) {
    std::lock_guard lock(mutex_);
    if (backend_) return false;
    backend_ = std::move(backend);
    return true;
}

std::shared_ptr<Backend> StateRegistry::backend() const {
    std::lock_guard lock(mutex_);
    return backend_;
}

}  // namespace tavrel::desktop
