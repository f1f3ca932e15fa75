// The content check alone, on a file named .png so that JPEG content renames it.
#include "batch/batch_error.h"
#include "batch/content_check.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    Fuzz::set_up(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    try {
        ImgsPress::is_imgs(Fuzz::write_input(QStringLiteral("input.png"), data, size));
    } catch (const ImgsPress::BatchError &) {
        // A refused rename ends a batch with its record; not a fault.
    }
    return 0;
}
