#pragma once
// How many processors this process may run its threads on: those its
// affinity allows (a process started with fewer, e.g. by the system's
// scheduler or a user's choice, gets no more workers than it can run), at
// least one.

namespace nv {

unsigned usableCores();

// Lowers the calling thread's claim on the processors (and, on Linux, that of
// the threads it starts from then on), for work done beside the work a user
// waits for: where the processors are few, it takes what the other leaves
// idle, such as while that one waits for the disk, instead of slowing it.
void yieldProcessorsToOtherWork();

}  // namespace nv
