/* fuzz_iges_read.cpp: whole IGES files through the reader.  Each input is
 * written to a scratch file, scanned in both passes, and then every directory
 * entry (up to a bound) is read with its parameter data parsed value by
 * value.  The sanitizers catch reads past a buffer; the checks below catch
 * results the reader must never give. */
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "iges_read.h"
#include "kmem.h"
#include "kplatform.h"
#include "kwchar.h"

static kchar path[256];
static std::string path8;

static void remove_scratch(void)
{
    remove(path8.c_str());
}

static void walk(void)
{
    const IGES_READER *r = iges_reader_state();
    int budget = 400;
    for (int32_t de = 1; de + 1 <= r->d_count && budget > 0; de += 2, --budget) {
        IGES_DE e;
        if (iges_read_de(de, &e, NULL, NULL) != 0) continue;
        iges_check_support(e.type, e.form, de);
        if (e.pd_lines < 1 || e.pd_lines > 64) continue;
        size_t size = 64 * (size_t)e.pd_lines + 3;
        char *buf = (char *)malloc(size);
        char *text = (char *)malloc(size);
        if (buf && text && iges_read_pd(de, e.pd_lines, e.pd_pointer, buf, size) == 0) {
            const char *c = buf;
            double v[2];
            int n = 0;
            while (n < 4096) {
                int got = iges_parse_params(&c, 1, v, text, size);
                if (got <= 0) break;
                if (strlen(text) >= size) abort();
                ++n;
            }
            double many[33];
            int got = iges_read_reals(de, e.pd_pointer, e.pd_lines, 32, 1, many);
            /* The end marker is set once the values are parsed; a list that
             * fails before them (-1) leaves the zeroed array. */
            if (got > 32 || (got >= 0 && many[32] != IGES_NO_VALUE)) abort();
        }
        free(buf);
        free(text);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (path8.empty()) {
        path8 = "iges_fuzz_" + std::to_string((long)getpid()) + ".igs";
        ascii_to_unicode(path, path8.c_str(), 256);
        atexit(remove_scratch);
    }
    FILE *f = fopen(path8.c_str(), "wb");
    if (f == NULL) return 0;
    fwrite(data, 1, size, f);
    fclose(f);
    size_t blocks = kplat_pool_live_blocks();
    kchar unit[256] = u"MM";
    double scale = 0;
    if (iges_scan_file(path, -1, &scale, unit) == 0 && iges_scan_file(path, 1, &scale, NULL) == 0)
        walk();
    iges_close_file();
    if (strlen(iges_last_error()) > 255) abort();
    if (kplat_pool_live_blocks() != blocks) abort();
    return 0;
}
