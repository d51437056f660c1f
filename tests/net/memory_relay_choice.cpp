/*
 * Makes the in-memory relay the one that Peers gets by default.
 */
#include "tests/net/peers.h"

namespace tavro::testing {

std::unique_ptr<TestRelay> make_test_relay() { return make_memory_relay(); }

}  // namespace tavro::testing
