/*
 * Keeps two request flags and turns a recorded termination signal into a thrown RunTerminated.
 */
#include "host/signals.h"

namespace autocor::host {

volatile std::sig_atomic_t breakRequested = 0;
volatile std::sig_atomic_t terminationSignal = 0;

void checkTermination() {
    if (terminationSignal != 0) throw RunTerminated{static_cast<int>(terminationSignal)};
}

}  // namespace autocor::host
