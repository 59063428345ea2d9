#pragma once
// The two ways the data check goes through a data set, both by the rules of
// checkRules.h: the files read here, in pieces on several threads
// (readCheck.cpp), and the files an export holds whole, through the indexes
// of their keys (heldCheck.cpp). Memory or threads running short end a check
// with std::bad_alloc or std::system_error, once its threads have ended.

#include "check/dataCheck.h"

namespace nv {
class RecordIndex;
class SourceFile;
}  // namespace nv

namespace nv::check {

// threads: the workers that read pieces beside the calling thread, which
// takes them in order with a thread for the episodes' table beside it; 0 for
// a check that does all its work on the calling thread.
CheckOutcome checkReadFiles(const DataSetFiles& files, unsigned threads);
CheckOutcome checkHeldFiles(const DataSetFiles& files, const RecordIndex& clients, const RecordIndex& episodes,
                            const SourceFile& diagDat, unsigned threads);

}  // namespace nv::check
