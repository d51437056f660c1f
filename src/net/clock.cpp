/*
 * Hands out one SystemClock that all callers share by reference.
 */
#include "net/clock.h"

namespace tavro {

const Clock& system_clock_source() {
    static const SystemClock clock;
    return clock;
}

}  // namespace tavro
