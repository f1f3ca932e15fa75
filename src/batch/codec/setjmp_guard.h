#pragma once

#include "batch/batch_error.h"

#include <csetjmp>
#include <exception>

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

// Runs `call` inside a callback that the C library calls, where no C++
// exception may unwind its frames: whatever `call` throws is kept in
// caught, and false tells the callback to raise the library's own error.
// Once out of the library, rethrow_if throws it again.
template <typename Call>
bool call_catching(std::exception_ptr &caught, Call &&call) noexcept
{
    try {
        call();
        return true;
    } catch (...) {
        caught = std::current_exception();
        return false;
    }
}

}  // namespace ImgsPress
