#pragma once
// Batch processing: the body of the command process_movies.
#include "common/result.hpp"
#include "core/records.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace tavrel::desktop {

class EventSink;
class Backend;

// Movie id to the new timecode text that the page computed.
using TimecodeMap = std::map<std::string, std::string>;

// Numbers a process_movies call where it is accepted, on the thread that also takes cancels.
std::uint64_t accept_batch_request(Backend& backend);
// Sets the flags for a cancel, on the same thread.
void request_cancel(Backend& backend);

// Runs on the blocking pool for the request numbered `request`; returns the BatchReply object or an error text for the whole command.
Result<BatchReply> batch_worker(std::shared_ptr<EventSink> events, std::shared_ptr<Backend> backend, std::uint64_t request,
                                    std::vector<std::string> ids, nlohmann::json options, TimecodeMap timecodes);

}  // namespace tavrel::desktop
