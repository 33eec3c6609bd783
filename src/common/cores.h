// How many threads can run at once: the cores this process may use (a
// `taskset`, a container's limit), not every core of the machine, so that work
// is never shared out over threads that would only take turns.
#pragma once

namespace sarkvane {

// At least 1. Asked of the system on every call (a system call), so that a
// change of the cores is followed: on Linux those of the calling thread, which
// a thread it starts inherits; on Windows those of the process.
unsigned UsableCores();

}  // namespace sarkvane
