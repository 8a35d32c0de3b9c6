#include "probe_report.hpp"

namespace tavrel::engine {

std::string build_probe_json(const MovieInfo&) { return "{}"; }

}  // namespace tavrel::engine
