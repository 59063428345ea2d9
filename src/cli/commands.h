#pragma once
// The commands: each runs its request and returns the exit status.

#include "cli/parser.h"

namespace nv::cli {

int runMerge(const Request& request);
int runHandover(const Request& request);
int runExport(const Request& request);
int runCheck(const Request& request);
int runKeyLookup(const Request& request);

}  // namespace nv::cli
