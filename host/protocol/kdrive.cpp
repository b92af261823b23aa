/* kdrive.cpp: the host's walk through an import plug-in (family kdrv_,
 * declared in host/protocol/kdrive.h).  It knows the order of the entry
 * points and what follows which element code; it leaves filling the start
 * records, loading the plug-in and making sense of the records to its
 * callers.  Every record it hands out is cleared before the plug-in writes
 * it, except the element records between calls unless fresh_records asks
 * for it (a host keeps one element record for a whole import). */
#include "kdrive.h"

#include <cstring>
#include <new>

namespace {
const char *const entry_names[] = {KELM_IN_ENTRY_NAMES};
static_assert(sizeof entry_names / sizeof entry_names[0] == sizeof(KDRV_ENTRY) / sizeof(void (*)(void)),
              "one slot per import entry point");
} // namespace

KDRV_OPTIONS kdrv_default_options(void)
{
    KDRV_OPTIONS o;
    o.first_layer_index = 1;
    o.layer_index_wrap = 0;
    o.max_layers = INT16_MAX;
    o.palette_and_views = true;
    o.fresh_records = false;
    o.max_element_calls = 0;
    return o;
}

namespace {

void walk_layers(const KDRV_ENTRY &e, const KDRV_OPTIONS &o, KDRV_RECORDER *r)
{
    kchar name[256];
    for (long taken = 0; taken < o.max_layers; taken++) {
        name[0] = 0;
        short visible = 0;
        short got = e.get_layer(name, &visible);
        if (got == KIMP_NONE_LEFT) break;
        long index = o.first_layer_index + taken;
        if (o.layer_index_wrap > 0) index %= o.layer_index_wrap;
        short set = e.set_layer_index((short)index);
        r->layer((short)index, name, visible, got, set);
        if (r->halt) return;
    }
}

void walk_palette_and_views(const KDRV_ENTRY &e, KDRV_RECORDER *r)
{
    for (;;) {
        short number = 0;
        char red = 0, green = 0, blue = 0;
        short got = e.get_palette_def(&number, &red, &green, &blue);
        if (got == KIMP_NONE_LEFT) break;
        r->palette_def(number, (unsigned char)red, (unsigned char)green, (unsigned char)blue, got);
        if (r->halt) return;
    }
    kchar name[256];
    K_CAMERA camera;
    for (;;) {
        std::memset(&camera, 0, sizeof camera);
        name[0] = 0;
        short got = e.get_view(&camera, name);
        if (got == KIMP_NONE_LEFT) break;
        r->view(camera, name, got);
        if (r->halt) return;
    }
}

void walk_elements(const KDRV_ENTRY &e, const KDRV_OPTIONS &o, KDRV_RECORDER *r, K_ELEMENT *element,
                   KDRV_RESULT *result)
{
    K_ELEMENT_ATTRIB attrib;
    std::memset(&attrib, 0, sizeof attrib);
    K_DIM_HEADER dim;
    K_SYM_HEADER sym;
    for (long call = 0;; call++) {
        if (o.max_element_calls > 0 && call >= o.max_element_calls) {
            result->out_of_calls = true;
            return;
        }
        if (o.fresh_records) {
            std::memset(&attrib, 0, sizeof attrib);
            element->type = 0;
        }
        KDRV_DELIVERY d;
        d.code = e.get_element(&attrib, element);
        d.call = call;
        d.dim = nullptr;
        d.sym = nullptr;
        d.paras = nullptr;
        result->last_code = d.code;
        result->element_calls = call + 1;
        if (d.code == IMP_DIMENSION) {
            std::memset(&dim, 0, sizeof dim);
            e.get_dim_header(&dim);
            d.dim = &dim;
        } else if (d.code == IMP_SYMBOL) {
            std::memset(&sym, 0, sizeof sym);
            e.get_sym_header(&sym);
            d.sym = &sym;
        } else if (d.code == IMP_PARAS) {
            d.paras = e.get_paras_fun();
        }
        bool go_on = r->element(d, attrib, *element) && !r->halt;
        /* the host has read the parametric record: the importer may go on */
        if (d.code == IMP_PARAS && !r->halt) e.get_work_on();
        if (d.code == IMP_END_OF_FILE || d.code == IMP_ERROR) return;
        if (!go_on) {
            result->stopped = true;
            return;
        }
    }
}

} // namespace

/* Layers, colours and views, elements: the walk between start and end. */
static void deliver(const KDRV_ENTRY &entry, const KDRV_OPTIONS &options, KDRV_RECORDER *recorder,
                    KDRV_RESULT *result)
{
    walk_layers(entry, options, recorder);
    if (!recorder->halt && options.palette_and_views) walk_palette_and_views(entry, recorder);
    if (!recorder->halt) recorder->before_elements();
    if (recorder->halt) {
        result->stopped = true;
        return;
    }
    K_ELEMENT *element = new (std::nothrow) K_ELEMENT();
    if (element == nullptr) result->no_memory = true;
    else walk_elements(entry, options, recorder, element, result);
    delete element;
}

KDRV_RESULT kdrv_deliver(const KDRV_ENTRY &entry, const KDRV_OPTIONS &options, KDRV_RECORDER *recorder)
{
    KDRV_RESULT result;
    std::memset(&result, 0, sizeof result);
    result.start = KIMP_READY;
    recorder->entry = &entry;
    deliver(entry, options, recorder, &result);
    return result;
}

KDRV_RESULT kdrv_run(const KDRV_ENTRY &entry, K_START_PARAMS *start, K_FILE_INFO *info, const KDRV_OPTIONS &options,
                     KDRV_RECORDER *recorder)
{
    KDRV_RESULT result;
    std::memset(&result, 0, sizeof result);
    recorder->entry = &entry;
    const char *version = entry.version != nullptr ? entry.version() : nullptr;
    result.start = entry.start(start, info);
    recorder->started(result.start, version, *info);
    if (result.start == KIMP_READY && !recorder->halt) deliver(entry, options, recorder, &result);
    else if (recorder->halt) result.stopped = true;
    recorder->closing(result.last_code);
    entry.end();
    return result;
}
