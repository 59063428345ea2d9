#pragma once
// How many processors this process may run its threads on: those its
// affinity allows (a process started with fewer, e.g. by the system's
// scheduler or a user's choice, gets no more workers than it can run), at
// least one.

namespace nv {

unsigned usableCores();

}  // namespace nv
