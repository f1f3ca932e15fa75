// The content check alone, on a file named .png so that JPEG content renames it.
#include "batch/batch_error.h"
#include "batch/content_check.h"
#include "fuzz_support.h"
#include "fuzz_target.h"

void Fuzz::set_up_target(int *argc, char ***argv)
{
    set_up(argc, argv);
}

void Fuzz::run_target(const uint8_t *data, size_t size)
{
    try {
        ImgsPress::is_imgs(write_input(QStringLiteral("input.png"), data, size));
    } catch (const ImgsPress::BatchError &) {
        // A refused rename ends a batch with its record; not a fault.
    }
}
