/*
 * Takes on the "C" locale for numbers in the constructor and restores the former one in the
 * destructor, through the thread's locale mode on Windows and a locale object elsewhere.
 */
#include "spreadsheet/numericLocale.h"

#ifdef _WIN32
#include <clocale>
#include <locale.h>
#include <string>
#else
#include <locale.h>
#endif

namespace nv {

#ifdef _WIN32

// Per-thread locale, then "C" for numbers; the old settings come back at the end.
CNumericLocale::CNumericLocale() {
    const int previous = _configthreadlocale(_ENABLE_PER_THREAD_LOCALE);
    const char* current = std::setlocale(LC_NUMERIC, nullptr);
    // Copied, because a later setlocale call may overwrite the string it returned.
    auto* saved = new std::string(current ? current : "C");
    saved_ = saved;
    own_ = reinterpret_cast<void*>(static_cast<intptr_t>(previous));
    active_ = std::setlocale(LC_NUMERIC, "C") != nullptr;
}

CNumericLocale::~CNumericLocale() {
    auto* saved = static_cast<std::string*>(saved_);
    // Must come before the mode is reset, or the call could change the process locale.
    std::setlocale(LC_NUMERIC, saved->c_str());
    delete saved;
    _configthreadlocale(static_cast<int>(reinterpret_cast<intptr_t>(own_)));
}

#else

CNumericLocale::CNumericLocale() {
    locale_t c = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    // active_ stays false, so the destructor restores and frees nothing.
    if (!c) return;
    own_ = c;
    saved_ = ::uselocale(c);
    active_ = true;
}

CNumericLocale::~CNumericLocale() {
    if (!active_) return;
    ::uselocale(static_cast<locale_t>(saved_));
    ::freelocale(static_cast<locale_t>(own_));
}

#endif

}  // namespace nv
