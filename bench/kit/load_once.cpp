/* load_once: loads one drawing with the kit and says what it holds, how long
 * the load took and the process's peak memory.  Built by wine_big_load.sh
 * for the 32-bit Windows build (and natively, for comparison):
 *
 *   load_once FILE
 *
 * prints "records N  entities M  seconds S  peak_mb P" or the kit's error.
 */
#include "dwgkit.h"

#include <chrono>
#include <cstdio>

#if defined(_WIN32)
#include <windows.h>
#include <psapi.h>
static double peak_mb()
{
    PROCESS_MEMORY_COUNTERS pmc;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &pmc, sizeof pmc)) return -1;
    return (double)pmc.PeakWorkingSetSize / 1e6;
}
#else
#include <sys/resource.h>
static double peak_mb()
{
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return (double)ru.ru_maxrss / 1e3;
}
#endif

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: load_once FILE\n");
        return 2;
    }
    DWGKIT_DRAWING *table = nullptr;
    if (dwgkit_init(4, 0, 0, 0, 0, &table, "", 0) != 1) return 1;
    dwgkit_install_dxf_reader();
    dwgkit_install_dwg_reader();
    auto t0 = std::chrono::steady_clock::now();
    short dr = dwgkit_load(argv[1], 1);
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (!dr) {
        short e = dwgkit_last_error();
        std::printf("error %d (%s)  seconds %.2f  peak_mb %.0f\n", e, dwgkit_error_text(e), secs, peak_mb());
        return 1;
    }
    /* every record of the model space, through the cursor */
    DWGKIT_CURSOR c;
    DWGKIT_ENTITY_HEADER h;
    static DWGKIT_ENTITY_DATA d;
    long long records = 0;
    if (dwgkit_entity_list(dr, table[dr].model_space, &c))
        while (dwgkit_next_entity(&c, &h, &d)) ++records;
    std::printf("records %lld  entities %ld  seconds %.2f  peak_mb %.0f\n", records,
                (long)dwgkit_entity_count(dr, table[dr].model_space), secs, peak_mb());
    dwgkit_unload(dr);
    dwgkit_close();
    return 0;
}
