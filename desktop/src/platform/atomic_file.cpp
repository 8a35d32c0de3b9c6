/*
 * Replaces a JSON file by writing the whole text to a temporary file in the same folder and
 * renaming that onto the target. The order matters: the data is flushed before either rename, and
 * the old file stays under a backup name until the new one is in place. A failure after the
 * temporary file exists returns through TemporaryFile's destructor, which removes it.
 */
#include "platform/atomic_file.hpp"

#include "platform/unique_id.hpp"
#include "common/file_io.hpp"
#include "common/os_error.hpp"
#include "common/unique_fd.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

namespace tavrel::desktop::platform {

namespace {

bool attributes_readable(const std::filesystem::path& path) {
    struct stat attributes {};
    return ::stat(path.c_str(), &attributes) == 0;
}

// An open temporary file that is closed and deleted unless it was moved into place.
class TemporaryFile {
public:
    TemporaryFile(UniqueFd descriptor, std::filesystem::path path)
        : descriptor_(std::move(descriptor)), path_(std::move(path)) {}
    // A copy would delete the same path a second time, perhaps while the other object still needs
    // it.
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        descriptor_.reset();
        ::unlink(path_.c_str());  // after a successful rename the name no longer exists; failures ignored
    }
    int descriptor() const { return descriptor_.get(); }
    const std::filesystem::path& path() const { return path_; }

private:
    UniqueFd descriptor_;
    std::filesystem::path path_;
};

std::string last_os_error() { return os_error_text(errno); }

}  // namespace

std::string pretty_json_text(const nlohmann::json& value) { return value.dump(2); }

Status write_json_atomic(const std::filesystem::path& target, const nlohmann::json& value,
                         const RenameFile& rename_file) {
    if (target.empty() || !target.has_filename()) return error("Invalid settings path");
    // A bare file name has the current folder as its parent, which exists.
    if (const std::filesystem::path parent = target.parent_path(); !parent.empty()) {
        std::error_code code;
        std::filesystem::create_directories(parent, code);
        if (code) return error(os_error_text(code));
    }

    std::filesystem::path temporary_path = target;
    // For settings.json this gives settings.<id>.tmp in the same folder, so the later rename stays
    // within one file system, as rename(2) requires.
    temporary_path.replace_extension(unique_id() + ".tmp");
    // Exclusive creation: the name is new, so an existing file of that name is never touched.
    UniqueFd descriptor(::open(temporary_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!descriptor.is_open()) return error(last_os_error());
    TemporaryFile temporary(std::move(descriptor), temporary_path);

    std::string text;
    // dump throws when a string in the value is not valid UTF-8; the old file has not been touched
    // by then.
    try {
        text = pretty_json_text(value);
    } catch (const nlohmann::json::exception& failure) {
        return error(failure.what());
    }
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    if (Status written = write_all_at(temporary.descriptor(), 0, bytes); !written) return written;
    if (::fsync(temporary.descriptor()) != 0) return error(last_os_error());

    std::filesystem::path backup = target;
    backup.replace_extension("previous");
    if (attributes_readable(target)) {
        // A leftover backup is removed only when the target exists. Without a target it may be the
        // sole older copy, and the rollback below can still put it back.
        if (attributes_readable(backup) && ::unlink(backup.c_str()) != 0) return error(last_os_error());
        if (rename_file(target.c_str(), backup.c_str()) != 0) return error(last_os_error());
    }
    if (rename_file(temporary.path().c_str(), target.c_str()) != 0) {
        // Taken before the rollback, whose own calls may overwrite errno.
        const std::string failure = last_os_error();
        if (attributes_readable(backup)) rename_file(backup.c_str(), target.c_str());
        return error(failure);
    }
    ::unlink(backup.c_str());
    return success();
}

}  // namespace tavrel::desktop::platform
