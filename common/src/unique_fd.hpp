#pragma once
// An open file descriptor with one owner, closed when the owner goes.
namespace tavrel {

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) noexcept : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const noexcept { return fd_; }
    bool is_open() const noexcept { return fd_ >= 0; }
    // The caller owns the descriptor from here on; this holds none.
    int release() noexcept;
    // Closes the descriptor, ignoring the outcome.
    void reset() noexcept;
    // Closes now and returns 0 or the errno value: a deferred write error shows up here.
    int close() noexcept;

private:
    int fd_ = -1;
};

}  // namespace tavrel
