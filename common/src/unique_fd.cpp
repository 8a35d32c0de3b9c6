/*
 * Moves and closes a descriptor so that one object at a time holds it, with -1 standing for none.
 */
#include "common/unique_fd.hpp"

#include <cerrno>
#include <unistd.h>

namespace tavrel {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
        reset();
        fd_ = other.release();
    }
    return *this;
}

int UniqueFd::release() noexcept {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

void UniqueFd::reset() noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

int UniqueFd::close() noexcept {
    if (fd_ < 0) return 0;
    // release() empties the object first, so a failed close is not tried again by the destructor.
    return ::close(release()) == 0 ? 0 : errno;
}

}  // namespace tavrel
