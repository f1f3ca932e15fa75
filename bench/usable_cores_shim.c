/* Reports ZELKORA_BENCH_CORES usable processors to the program it is
   preloaded into (LD_PRELOAD, Linux), so that a batch can be measured with
   more read-ahead workers than the machine has cores. */
#define _GNU_SOURCE
#include <sched.h>
#include <stdlib.h>
#include <string.h>

int sched_getaffinity(pid_t pid, size_t size, cpu_set_t *set)
{
    const char *count = getenv("ZELKORA_BENCH_CORES");
    const int cores = count != NULL ? atoi(count) : 1;
    (void)pid;
    memset(set, 0, size);
    for (int cpu = 0; cpu < cores && (size_t)cpu < size * 8; ++cpu)
        CPU_SET_S(cpu, size, set);
    return 0;
}
