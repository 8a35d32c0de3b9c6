#pragma once
// Batch processing: the body of the command process_movies.
#include "common/result.hpp"
#include "core/records.hpp"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace tavrel::desktop {

class EventSink;
class Backend;

// What a batch came to, as its sink is told once it no longer runs.
struct BatchSummary {
    std::uint64_t number = 0;  // 1 for the first batch that ended, and so on
    std::size_t movies = 0;    // asked for
    std::size_t written = 0;   // written, verified and published
    std::size_t failed = 0;    // for another reason than the cancel
    bool cancelled = false;    // a cancel stopped a movie, or kept one from starting
};

// Movie id to the new timecode text that the page computed.
using TimecodeMap = std::map<std::string, std::string>;

// Numbers a process_movies call where it is accepted, on the thread that also takes cancels.
std::uint64_t accept_batch_request(Backend& backend);
// Sets the flags for a cancel, on the same thread.
void request_cancel(Backend& backend);
// The number that the batch running now will end as (see BatchSummary), or none.
std::optional<std::uint64_t> running_batch(Backend& backend);

// Runs on the blocking pool for the request numbered `request`; returns the BatchReply object or an error text for the whole command.
Result<BatchReply> batch_worker(std::shared_ptr<EventSink> events, std::shared_ptr<Backend> backend, std::uint64_t request,
                                    std::vector<std::string> ids, nlohmann::json options, TimecodeMap timecodes);

}  // namespace tavrel::desktop
