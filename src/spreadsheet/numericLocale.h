#pragma once
// The workbook library prints numbers with the C library, which follows the
// locale: under a German locale 3.5 would come out as "3,5" and the file would
// be corrupt. While an object of this class lives, the calling thread formats
// numbers in the "C" locale; the process locale is left alone.

namespace nv {

class CNumericLocale {
public:
    CNumericLocale();
    ~CNumericLocale();
    CNumericLocale(const CNumericLocale&) = delete;
    CNumericLocale& operator=(const CNumericLocale&) = delete;

    // False when the "C" locale could not be taken on.
    bool active() const { return active_; }

private:
    bool active_ = false;
    void* saved_ = nullptr;
    void* own_ = nullptr;
};

}  // namespace nv
