#pragma once

#include <csetjmp>

namespace ImgsPress {

// libjpeg and libpng report a fatal error by longjmp to the last setjmp.
// A longjmp must not cross a C++ frame that owns objects with destructors,
// so every call that may jump runs inside this frame, which owns nothing,
// and `call` creates nothing but plain C data. False when it jumped.
template <typename Call>
bool call_guarded(std::jmp_buf &jump, Call &&call)
{
    if (setjmp(jump))
        return false;
    call();
    return true;
}

}  // namespace ImgsPress
