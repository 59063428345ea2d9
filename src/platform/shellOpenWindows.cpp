#include "platform/shellOpen.h"

#include <windows.h>
#include <shellapi.h>

namespace nv {

bool shellOpen(const std::filesystem::path& document) {
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    // No "open with" choice and no error box of the shell's: a kind without a
    // program is answered with false. NOASYNC: the call returns only once the
    // shell has started the program or given up.
    info.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
    info.lpVerb = L"open";
    const std::wstring file = document.wstring();
    info.lpFile = file.c_str();
    info.nShow = SW_SHOWNORMAL;
    return ShellExecuteExW(&info) != FALSE;
}

}  // namespace nv
