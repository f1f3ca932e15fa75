// The per-file step on a file of the name INPUT_NAME (input.jpg or
// input.png): content check, decode, resize, write, convert to JPEG.
#include "batch/batch_callbacks.h"
#include "batch/batch_error.h"
#include "fuzz_support.h"
#include "fuzz_target.h"

void Fuzz::set_up_target(int *argc, char ***argv)
{
    set_up(argc, argv);
}

void Fuzz::run_target(const uint8_t *data, size_t size)
{
    try {
        ImgsPress::printFile(write_input(QStringLiteral(INPUT_NAME), data, size));
    } catch (const ImgsPress::BatchError &) {
        // A refused rename ends a batch with its record; not a fault.
    }
}
