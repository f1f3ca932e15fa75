#pragma once

#include <csetjmp>
#include <cstdio>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

namespace ImgsPress {

// libjpeg's error manager, as the reader and the writer use it: a fatal
// error keeps libjpeg's message and jumps back to the guarded call
// (setjmp_guard.h). A manager that keeps more holds this first.
struct JpegErrors {
    jpeg_error_mgr base;  // first: libjpeg hands it back as info->err
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

inline JpegErrors *jpeg_errors_of(j_common_ptr info)
{
    return reinterpret_cast<JpegErrors *>(info->err);
}

inline void jump_on_jpeg_error(j_common_ptr info)
{
    (*info->err->format_message)(info, jpeg_errors_of(info)->message);
    std::longjmp(jpeg_errors_of(info)->jump, 1);
}

// libjpeg's standard manager in errors, fatal errors jumping: what info->err is set to.
inline jpeg_error_mgr *use_jpeg_errors(JpegErrors *errors)
{
    jpeg_error_mgr *manager = jpeg_std_error(&errors->base);
    manager->error_exit = jump_on_jpeg_error;
    return manager;
}

}  // namespace ImgsPress
