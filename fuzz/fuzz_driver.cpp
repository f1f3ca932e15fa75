// libFuzzer's two entry points, the same for every target.
#include "fuzz_target.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    Fuzz::set_up_target(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Fuzz::run_target(data, size);
    return 0;
}
