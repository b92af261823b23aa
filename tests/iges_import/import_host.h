/* import_host.h: a small stand-in host for the IGES importer's tests.  It
 * fills the start and file-information records, calls the entry points in
 * the protocol's order (through a table, so the same walk drives the linked
 * core and the loaded plug-in) and records what arrives: layers with the
 * host indices it gave them, palette, views, the element codes and records,
 * the dimension headers and the parametric records.  It writes ids into
 * every K_PARAS as a host does. */
#ifndef IMPORT_HOST_H
#define IMPORT_HOST_H

#include <cstring>
#include <string>
#include <vector>

#include "kelm_import.h"
#include "kelm_paras.h"
#include "kwchar.h"

namespace ihost {

struct Entry {
    KELM_IN_START_IMPORT_FN start;
    KELM_IN_GET_LAYER_FN get_layer;
    KELM_IN_SET_LAYER_INDEX_FN set_layer_index;
    KELM_IN_GET_PALETTE_DEF_FN get_palette_def;
    KELM_IN_GET_VIEW_FN get_view;
    KELM_IN_GET_ELEMENT_FN get_element;
    KELM_IN_GET_DIM_HEADER_FN get_dim_header;
    KELM_IN_GET_PARAS_FUN_FN get_paras_fun;
    KELM_IN_GET_WORK_ON_FN get_work_on;
    KELM_IN_GET_LAST_ERROR_FN get_last_error;
    KELM_IN_END_IMPORT_FN end;
};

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

struct Host {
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
        start_result = e.start(&sp, &fi);
        if (start_result != 0) {
            e.end();
            return start_result;
        }
        kchar name[256];
        short visible;
        short idx = first_layer_index;
        while (e.get_layer(name, &visible) == 0) {
            layers.push_back({a(name), visible, idx});
            e.set_layer_index(idx++);
        }
        if (palette_first) {
            short number;
            char r, g, b;
            while (e.get_palette_def(&number, &r, &g, &b) == 0)
                palette.push_back({number, (unsigned char)r, (unsigned char)g, (unsigned char)b});
        }
        K_CAMERA cam;
        while (e.get_view(&cam, name) == 0) {
            cameras.push_back(cam);
            view_names.push_back(a(name));
        }
        walk(e, max_calls);
        e.end();
        return start_result;
    }

    void walk(const Entry &e, int max_calls)
    {
        K_ELEMENT el;
        for (int i = 0; i < max_calls; i++) {
            K_ELEMENT_ATTRIB at;
            memset(&at, 0, sizeof at);
            el.type = 0;
            short code = e.get_element(&at, &el);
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
            if (code == IMP_DIMENSION) {
                K_DIM_HEADER h;
                e.get_dim_header(&h);
                dims.push_back(h);
            }
            if (code == IMP_PARAS) {
                K_PARAS *p = e.get_paras_fun();
                if (p) {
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
                e.get_work_on();
            }
            out.push_back(d);
            if (code == IMP_END_OF_FILE || code == IMP_ERROR) break;
        }
    }

    std::vector<short> codes() const
    {
        std::vector<short> c;
        for (const auto &d : out) c.push_back(d.code);
        return c;
    }
};

} // namespace ihost

#endif
