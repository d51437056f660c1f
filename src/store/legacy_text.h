#pragma once
// Readers for the texts older versions kept in plain files: the settings file (one map of
// texts) and the recent list inside its "state" text.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"
#include "store/records.h"

namespace tavro {

// {"key":"value",...}: every key and value a quoted text, no key twice. Entries in file order.
Result<std::vector<std::pair<std::string, std::string>>> parse_legacy_map(std::string_view text);

// The `recents` of a legacy "state" text (optional type name LegacyState; every other field
// skipped unread). Items may carry the type name RecentRec or SavedRecent. No `recents`
// gives an empty list.
Result<std::vector<SavedRecent>> parse_legacy_state_recents(std::string_view text);

}  // namespace tavro
