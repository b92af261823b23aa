/* fuzz_iges_import.cpp: whole IGES files through the importer's entry
 * points, as a host drives them: start, layers (each given the next host
 * index), palette, views, then every element to the end of file, with the
 * dimension header of each dimension and the parametric record of each
 * IMP_PARAS taken (element ids reported for it), and the end.  The
 * sanitizers catch reads past a buffer and uses after free; the checks
 * below catch what the importer must never do: leave traced blocks behind,
 * hand over a NULL text, run without end. */
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

#include "iges_import.h"
#include "kmem.h"
#include "kplatform.h"
#include "kwchar.h"

/* The scratch files (the input and its log) live in a folder of this
 * process's own under the temporary folder, made on the first input and
 * removed with its content at exit; a run that crashes leaves them there,
 * never in the working folder. */
static std::filesystem::path scratch_dir;
static std::string path8;

static void remove_scratch(void)
{
    std::error_code ec;
    std::filesystem::remove_all(scratch_dir, ec);
}

static bool make_scratch(void)
{
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec) return false;
    for (int k = 0; k < 100; k++) {
        std::filesystem::path d =
            base / ("iges_import_fuzz_" + std::to_string((long)getpid()) + "_" + std::to_string(k));
        if (std::filesystem::create_directory(d, ec)) {
            scratch_dir = d;
            path8 = (d / "input.igs").string();
            atexit(remove_scratch);
            return true;
        }
    }
    return false;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (path8.empty() && !make_scratch()) return 0;
    FILE *f = fopen(path8.c_str(), "wb");
    if (f == NULL) return 0;
    fwrite(data, 1, size, f);
    fclose(f);
    const size_t blocks = kplat_pool_live_blocks();

    static K_START_PARAMS sp;
    static K_FILE_INFO fi;
    static kchar file[512];
    memset(&sp, 0, sizeof sp);
    memset(&fi, 0, sizeof fi);
    ascii_to_unicode(sp.host_dir, ".", 255);
    ascii_to_unicode(sp.message_dir, KELM_MESSAGE_DIR, 255);
    ascii_to_unicode(file, path8.c_str(), 512);
    sp.file_path = file;
    sp.tolerance.linear = 1e-6;
    sp.tolerance.angular = 1e-6;
    sp.tolerance.knot = 1e-9;
    ascii_to_unicode(fi.report_path, (path8 + ".log").c_str(), 256);
    fi.import_drawings = 1;

    if (kelm_in_start_import(&sp, &fi) == 0) {
        kchar name[256];
        short visible, index = 0, number;
        char r, g, b;
        K_CAMERA cam;
        while (kelm_in_get_layer(name, &visible) == 0 && index < 1000) kelm_in_set_layer_index(index++ % 256);
        while (kelm_in_get_palette_def(&number, &r, &g, &b) == 0) {
        }
        while (kelm_in_get_view(&cam, name) == 0) {
        }
        K_ELEMENT el;
        K_ELEMENT_ATTRIB at;
        unsigned char header[2048];
        static int32_t ids[2] = {1, 2};
        for (long calls = 0;; calls++) {
            if (calls > 10000000) abort();   /* an import without end */
            const short c = kelm_in_get_element(&at, &el);
            if (c == IMP_END_OF_FILE || c == IMP_ERROR) break;
            if ((c == IMP_ELEMENT || c == IMP_MEMBER) && el.type == 14 && el.text.text == NULL) abort();
            if (c == IMP_DIMENSION) kelm_in_get_dim_header(header);
            if (c == IMP_PARAS) {
                K_PARAS *p = kelm_in_get_paras_fun();
                if (p) {
                    p->host_id1 = 7;
                    p->id_count = 2;
                    p->ids = ids;
                }
                kelm_in_get_work_on();
            }
        }
    }
    kelm_in_end_import();
    if (kplat_pool_live_blocks() != blocks) abort();
    return 0;
}
