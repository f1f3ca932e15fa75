// The per-file step on a file named .png: content check, decode, resize, convert to JPEG.
#include "batch/batch_callbacks.h"
#include "batch/batch_error.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    Fuzz::set_up(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    try {
        ImgsPress::printFile(Fuzz::write_input(QStringLiteral("input.png"), data, size));
    } catch (const ImgsPress::BatchError &) {
        // A refused rename ends a batch with its record; not a fault.
    }
    return 0;
}
