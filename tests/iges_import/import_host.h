/* import_host.h: a small stand-in host for the IGES importer's tests.  It
 * fills the start and file-information records, has the host's walk
 * (host/protocol/kdrive.h) call the entry points in the protocol's order
 * (through a table, so the same walk drives the linked core and the loaded
 * plug-in) and records what arrives: layers with the host indices it gave
 * them, palette, views, the element codes and records, the dimension
 * headers and the parametric records.  It writes ids into every K_PARAS as
 * a host does. */
#ifndef IMPORT_HOST_H
#define IMPORT_HOST_H

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "kdrive.h"
#include "kelm_import.h"
#include "kelm_paras.h"
#include "kwchar.h"

namespace ihost {

typedef KDRV_ENTRY Entry;

inline std::u16string w(const std::string &s)
{
    kchar b[1024];
    ascii_to_unicode(b, s.c_str(), 1024);
    return std::u16string(b);
}

inline std::string a(const kchar *s)
{
    char b[1024];
    if (s == nullptr || unicode_to_ascii(b, s, sizeof b) == 0) return std::string();
    return std::string(b);
}

struct Layer {
    std::string name;
    short visible;
    short index;
};

struct Colour {
    short number;
    unsigned char r, g, b;
};

struct Delivered {
    short code;
    K_ELEMENT_ATTRIB attrib;
    short type;
    K_POINT p;                 /* point, segment start, text origin */
    std::string text;
    int16_t paras_class;
    int32_t paras_ref1;
};

struct Host : KDRV_RECORDER {
    K_START_PARAMS sp;
    K_FILE_INFO fi;
    K_LAYER_NAME names[KIMP_LAYER_COUNT];
    std::u16string file;
    std::vector<Layer> layers;
    std::vector<Colour> palette;
    std::vector<K_CAMERA> cameras;
    std::vector<std::string> view_names;
    std::vector<Delivered> out;
    std::vector<K_DIM_HEADER> dims;
    short start_result = -1;
    short last_code = 0;
    int next_id = 100;
    short first_layer_index = 20;

    /* host_dir, message_dir, the IGES file and the log path. */
    void init(const std::string &host_dir, const std::string &message_dir,
              const std::string &igs, const std::string &log)
    {
        memset(&sp, 0, sizeof sp);
        memset(&fi, 0, sizeof fi);
        memset(names, 0, sizeof names);
        ascii_to_unicode(sp.host_dir, host_dir.c_str(), 255);
        ascii_to_unicode(sp.message_dir, message_dir.c_str(), 255);
        file = w(igs);
        sp.file_path = &file[0];
        sp.tolerance.linear = 1e-6;
        sp.tolerance.angular = 1e-6;
        sp.layer_names = names;
        ascii_to_unicode(fi.report_path, log.c_str(), 256);
        fi.import_drawings = 1;
    }

    /* The whole protocol: start, layers, palette, views, elements, end.
     * Returns the start result; elements stop at 8 or 9 (or max calls). */
    short run(const Entry &e, bool palette_first = true, int max_calls = 1000000)
    {
        KDRV_OPTIONS o = options(max_calls);
        o.palette_and_views = palette_first;
        start_result = kdrv_run(e, &sp, &fi, o, this).start;
        return start_result;
    }

    /* The element calls alone, after a start, layers, colours and views
     * taken by the test. */
    void walk(const Entry &e, int max_calls)
    {
        KDRV_OPTIONS o = options(max_calls);
        o.max_layers = 0;
        o.palette_and_views = false;
        kdrv_deliver(e, o, this);
    }

    KDRV_OPTIONS options(int max_calls) const
    {
        KDRV_OPTIONS o = kdrv_default_options();
        o.first_layer_index = first_layer_index;
        o.fresh_records = true;
        o.max_element_calls = max_calls;
        return o;
    }

    void layer(short index, const kchar *name, short visible, short, short) override
    {
        layers.push_back({a(name), visible, index});
    }

    void palette_def(short number, unsigned char r, unsigned char g, unsigned char b, short) override
    {
        palette.push_back({number, r, g, b});
    }

    void view(const K_CAMERA &cam, const kchar *name, short) override
    {
        cameras.push_back(cam);
        view_names.push_back(a(name));
    }

    bool element(const KDRV_DELIVERY &delivery, const K_ELEMENT_ATTRIB &at, K_ELEMENT &el) override
    {
        const short code = delivery.code;
        last_code = code;
        Delivered d;
        d.code = code;
        d.attrib = at;
        d.type = el.type;
        d.p = {0, 0, 0};
        d.paras_class = 0;
        d.paras_ref1 = 0;
        if (el.type == 1) d.p = el.point;
        if (el.type == 2) d.p = el.segm.start;
        if (el.type == 14) {
            d.p = el.text.origin;
            d.text = a(el.text.text);
        }
        if (delivery.dim != nullptr) dims.push_back(*delivery.dim);
        if (K_PARAS *p = delivery.paras) {
            d.paras_class = p->class_id;
            d.paras_ref1 = p->ref_id1;
            p->host_id1 = next_id++;
            p->host_id2 = 7;
            static int32_t ids[2];
            ids[0] = next_id++;
            ids[1] = next_id++;
            p->id_count = 2;
            p->ids = ids;
        }
        out.push_back(d);
        return true;
    }

    std::vector<short> codes() const
    {
        std::vector<short> c;
        for (const auto &d : out) c.push_back(d.code);
        return c;
    }
};

/* Hands every element call to a function, for tests that keep their own
 * digest of what arrives. */
struct Each : KDRV_RECORDER {
    std::function<void(const KDRV_DELIVERY &, const K_ELEMENT_ATTRIB &, K_ELEMENT &)> take;
    template <typename F>
    explicit Each(F f) : take(f)
    {
    }
    bool element(const KDRV_DELIVERY &d, const K_ELEMENT_ATTRIB &attrib, K_ELEMENT &el) override
    {
        take(d, attrib, el);
        return true;
    }
};

/* The whole protocol with the linked core's entry points: start, layers
 * from first_layer (none when max_layers is 0), elements up to max_calls,
 * end; no colours or views.  The start result. */
template <typename F>
short each_element(const Entry &e, K_START_PARAMS *sp, K_FILE_INFO *fi, short first_layer, long max_layers,
                   long max_calls, F take)
{
    Each each(take);
    KDRV_OPTIONS o = kdrv_default_options();
    o.first_layer_index = first_layer;
    o.max_layers = max_layers;
    o.palette_and_views = false;
    o.max_element_calls = max_calls;
    return kdrv_run(e, sp, fi, o, &each).start;
}

} // namespace ihost

#endif
