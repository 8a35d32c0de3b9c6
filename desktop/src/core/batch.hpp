#pragma once
// Batch processing: the body of the command process_movies.
#include "common/result.hpp"
#include "core/records.hpp"

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tavrel::desktop {

class EventSink;
class Backend;

// Movie id to the new timecode text that the page computed.
using TimecodeMap = std::map<std::string, std::string>;

// Runs on the blocking pool; returns the BatchReply object or an error text for the whole command.
Result<BatchReply> batch_worker(std::shared_ptr<EventSink> events, std::shared_ptr<Backend> backend,
                                    std::vector<std::string> ids, nlohmann::json options, TimecodeMap timecodes);

}  // namespace tavrel::desktop
