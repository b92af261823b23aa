/* fuzz_iges_import.cpp: whole IGES files through the importer's entry
 * points, as a host drives them (the host's walk of host/protocol/kdrive.h):
 * start, layers (each given the next host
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
#include "kdrive.h"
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

/* What the importer must never hand over; ids reported for every
 * parametric record. */
struct Checker : KDRV_RECORDER {
    bool element(const KDRV_DELIVERY &d, const K_ELEMENT_ATTRIB &, K_ELEMENT &el) override
    {
        static int32_t ids[2] = {1, 2};
        if ((d.code == IMP_ELEMENT || d.code == IMP_MEMBER) && el.type == 14 && el.text.text == NULL) abort();
        if (K_PARAS *p = d.paras) {
            p->host_id1 = 7;
            p->id_count = 2;
            p->ids = ids;
        }
        return true;
    }
};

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

    static const KDRV_ENTRY linked = KDRV_LINKED_ENTRY;
    KDRV_OPTIONS walk = kdrv_default_options();
    walk.first_layer_index = 0;
    walk.layer_index_wrap = 256;
    walk.max_layers = 1000;
    walk.max_element_calls = 10000001;
    Checker check;
    if (kdrv_run(linked, &sp, &fi, walk, &check).out_of_calls) abort(); /* an import without end */
    if (kplat_pool_live_blocks() != blocks) abort();
    return 0;
}
