// Fuzz target of the symbol-file reader: any bytes as a symbol file, opened
// from memory, every record loaded, then every record walked once more
// through the record reader.
#include <stdint.h>
#include <stdio.h>

#include "symfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0) return 0;
#ifdef _WIN32
    // No memory streams on Windows: the bytes go through a temporary file.
    FILE *f = tmpfile();
    if (f == NULL) return 0;
    if (fwrite(data, 1, size, f) != size) {
        fclose(f);
        return 0;
    }
    rewind(f);
#else
    FILE *f = fmemopen((void *)data, size, "rb");
    if (f == NULL) return 0;
#endif
    SYM_HEADER h;
    SYM_FILE s = {};
    if (sym_open_stream(f, &h, &s) == SYM_OK) {
        SYM_RECORD rec;
        if (sym_rewind_records(&s) == SYM_OK)
            for (int k = 0; k < 100000; k++) {
                short r = sym_read_record(&s, &rec);
                if (r == SYM_END || r == SYM_FAILED || r == SYM_NO_MEMORY) break;
            }
        sym_header_free(&h);
    }
    sym_close(&s);
    return 0;
}
