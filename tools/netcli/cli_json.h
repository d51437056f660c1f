#pragma once
// The headless client's line formats: one NetCmd per input line, one NetEvent per output
// line, each a JSON object with one member named for the variant, e.g.
//   {"Connect":{"id":"123 456 789","password":"123-456","name":"Ada","want_control":true}}
//   {"RemoteInput":{"sid":7,"item":{"Key":{"extended":0,"pressed":1,"scan":30}}}}
//   {"SessionStarted":{"sid":7,"host":false,"control":true,"width":640,"height":360}}
#include <string>
#include <string_view>

#include "common/result.h"
#include "net/net_cmd.h"
#include "net/net_event.h"

namespace tavro::netcli {

// Commands the GUI sends; the host threads' own commands are refused.
Result<NetCmd> parse_command(std::string_view line);

// Frames and cursor pictures are summarised (sizes, tile counts), not dumped.
std::string event_json(const NetEvent& e);

std::string input_json(const proto::RemoteInput& item);

}  // namespace tavro::netcli
