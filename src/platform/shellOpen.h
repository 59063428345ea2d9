#pragma once
// Windows only: handing a document to the program associated with its kind.

#ifdef _WIN32
#include <filesystem>

namespace nv {

// Opens document with the program Windows associates with its kind, as a
// double click in Explorer does (the shell's "open"). False when no program is
// associated with it or that program cannot be started; the shell shows no
// dialog of its own then, so that the caller can say so with the full path.
bool shellOpen(const std::filesystem::path& document);

}  // namespace nv
#endif
