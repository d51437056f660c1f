#pragma once
// The child process of the tests: the one scripted runs use as well.
#include "common/child_process.h"

namespace tavro::testing {

using tavro::ChildProcess;
using tavro::json_value;

}  // namespace tavro::testing
