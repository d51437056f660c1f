/*
 * Sleeps in real time; zero or negative durations return at once.
 */
#include "net/host/clock.h"

#include <thread>

namespace tavro::host {

void SteadyClock::sleep_for(Nanos d) {
    if (d > Nanos::zero()) std::this_thread::sleep_for(d);
}

}  // namespace tavro::host
