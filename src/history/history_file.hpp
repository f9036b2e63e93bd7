#pragma once

#include <string>
#include <vector>

#include "history/history_records.hpp"

namespace orvane::history {

// history.json as written: the entries as a pretty-printed array, exactly the
// bytes of core::json::write_pretty over the list. Written straight into one
// reserved buffer, since a full history is rewritten on every add.
std::string history_file_text(const std::vector<HistoryEntry>& entries);

}  // namespace orvane::history
