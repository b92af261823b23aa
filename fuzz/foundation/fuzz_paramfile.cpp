// Fuzzes the parameter-file reader: the section list, loading of the first
// listed section and of a fixed one, and every query on every loaded name.
#include <stdint.h>
#include <string.h>

#include "fuzz_scratch.h"
#include "kelm_cfg.h"

// Drives the parameter-file reader through one file's life: the input is written to disk and
// loaded, sections are loaded by bracketed header, and the names each load leaves are listed and
// queried one by one. Results are ignored, so only a fault in the reader shows.
static void query(const kchar *name)
{
    kchar out[RP_VALUE_MAX + 1], s[RP_VALUE_MAX + 1], comment[RP_COMMENT_MAX + 1];
    if (RP_get_first_param(name, out))
        for (int i = 0; i < 100 && RP_get_next_param(out); i++) {
        }
    double d1 = 0, d2 = 0;
    float f = 0;
    short i = 0, b = 0, c = 0;
    long l = 0;
    // Eight pointers serve the nine format characters: the '?' takes none, so the last 'd' fills
    // d2.
    RP_fget_params(name, u"dfilsbc?d", &d1, &f, &i, &l, s, &b, &c, &d2);
    short type = 0;
    long count = 0;
    RP_get_type_var(name, &type);
    RP_get_num_par(name, &count);
    RP_get_comment_var(name, comment);
    const kchar *choices[] = {u"yes", u"NO", u"1", u"", nullptr};
    RP_get_param_from_list(name, choices);
}

static void load_and_query(const kchar *header)
{
    RP_load_section(header);
    VARLST names;
    if (!VARLST_init(&names, 8, 32, __FILE__, __LINE__, "fuzz names")) return;
    RP_variable_list(&names);
    // Keys start at 1 and the next free key is the exclusive bound.
    for (unsigned long k = 1; k < VARLST_next_key_free(&names); k++) {
        void *p = nullptr;
        if (VARLST_getptr_void(&names, k, &p)) {
            kchar name[RP_NAME_MAX + 1] = {0};
            // An entry larger than the buffer is not copied at all, so the query then runs with an
            // empty name.
            memcpy(name, p, VARLST_getsize(&names, k) <= sizeof name ? VARLST_getsize(&names, k) : 0);
            name[RP_NAME_MAX] = 0;
            query(name);
        }
    }
    VARLST_free(&names, __FILE__, __LINE__, "fuzz names");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string dir;
    std::string name = fuzz_scratch_write("paramfile", data, size, &dir);
    std::u16string path = fuzz_widen(dir + "/" + name);
    if (!RP_load_file_param(path.c_str())) return 0;

    VARLST sections;
    if (VARLST_init(&sections, 4, 16, __FILE__, __LINE__, "fuzz sections")) {
        RP_section_list(&sections);
        void *p = nullptr;
        if (VARLST_getptr_void(&sections, 1, &p)) {
            // A section listed as B is loaded as [B].
            std::u16string header = u"[" + std::u16string(static_cast<kchar *>(p)) + u"]";
            load_and_query(header.c_str());
        }
        VARLST_free(&sections, __FILE__, __LINE__, "fuzz sections");
    }
    // Runs even when the file lists no section.
    load_and_query(u"[A]");
    RP_free_file();
    return 0;
}
