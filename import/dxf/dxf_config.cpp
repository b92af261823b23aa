/* dxf_config.cpp: the configuration "DWGDXF.CFG", the layer list handed to
 * the host and the attribute record of every converted entity (dxf_
 * family, import/dxf/dxf_import.h).
 *
 * "DWGDXF.CFG" is a parameter file (inc/kelm_cfg.h) read at every start
 * from the host directory, with these sections and keys (their spelling is
 * that of the files in use and must stay):
 *   [IMPORT_LINE_STYLE]   STYLE1 .. STYLE15 = linetype name, host style number
 *   [IMPORT_TEXT_PARAM]   TEXT_WIDTH_RATIO
 *   [IMPORT_FLAG_LAYERS]  FLAG_CHAR_LAYER
 *   [IMPORT_TOLLERANCES]  MAX_CHORD_ERROR, MAX_ANGLE_ERROR
 *   [IMPORT_GROUP]        CREAT_GROUP, CREAT_SYMBOL, OVERWRITE_SYMBOL
 * No file fails with message 4; a missing section fails at once with
 * message 5; a missing key stores message 5, the other keys are still read,
 * and the start fails.  A TEXT_WIDTH_RATIO of 0 or below counts as missing
 * (a text width is height / ratio).  A value that does not parse keeps the
 * default of its key, and its line goes into the report.
 *
 * Linetypes BYLAYER and BYBLOCK give the line style of the entity's layer
 * and of the block being exploded, as the colours 256 and 0 give their
 * colours.  Layer names are compared in the form the host gets (at most 30
 * characters, "_" option applied), so a longer name still finds its layer. */
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_map>

#include "dxf_import.h"
#include "kelm_cfg.h"
#include "kplat_text.h"
#include "kwchar.h"

namespace {

bool ascii_upper_equal(const char *a, const char *b, size_t n)
{
    for (size_t i = 0; i < n; i++) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = (char)(x - 32);
        if (y >= 'a' && y <= 'z') y = (char)(y - 32);
        if (x != y) return false;
    }
    return true;
}

/* The number of the first line of the configuration that sets key, 0 when
 * none does. */
int32_t line_of_key(const char *key)
{
    FILE *f = kplat_fopen(dxf.run.config_path, "r");
    if (f == nullptr) return 0;
    char line[512];
    int32_t number = 0, found = 0;
    size_t klen = std::strlen(key);
    while (kelm_read_line(f, line, sizeof line, nullptr) >= 0) {
        number++;
        const char *p = line;
        while (*p == ' ' || *p == '\t') p++;
        if (std::strchr("$#!@*&", *p) == nullptr || *p == 0) continue;
        p++;
        while (*p == ' ' || *p == '\t') p++;
        if (std::strlen(p) >= klen && ascii_upper_equal(p, key, klen)) {
            const char *q = p + klen;
            while (*q == ' ' || *q == '\t') q++;
            if (*q == '=') {
                found = number;
                break;
            }
        }
    }
    std::fclose(f);
    return found;
}

void note_line(const char *key)
{
    DXF_CONFIG &c = dxf.config;
    if (c.note_count >= DXF_CONFIG_NOTES) return;
    c.note_line[c.note_count] = line_of_key(key);
    std::snprintf(c.note_key[c.note_count], sizeof c.note_key[0], "%s", key);
    c.note_count++;
}

/* A key that is missing stores message 5; one that is there but does not
 * convert keeps the default and is noted.  true when the value was read. */
bool read_double(const char16_t *name, const char *key, double *out)
{
    double v = 0;
    if (RP_fget_params(name, u"d", &v)) {
        *out = v;
        return true;
    }
    kchar probe[RP_VALUE_MAX + 1];
    if (RP_get_first_param(name, probe)) note_line(key);
    else dxf_set_error(DXF_MSG_CONFIG_KEY);
    return false;
}

bool read_short(const char16_t *name, const char *key, int16_t *out)
{
    short v = 0;
    if (RP_fget_params(name, u"i", &v)) {
        *out = v;
        return true;
    }
    kchar probe[RP_VALUE_MAX + 1];
    if (RP_get_first_param(name, probe)) note_line(key);
    else dxf_set_error(DXF_MSG_CONFIG_KEY);
    return false;
}

/* STYLEn = name[, number]: the number is a whole number 0 .. 255 (the
 * attribute record holds it in a byte); a missing one gives 0. */
void read_style(int n)
{
    char key[24];
    std::snprintf(key, sizeof key, "STYLE%d", n + 1);
    kchar name[16];
    ascii_to_unicode(name, key, 16);
    DXF_STYLE &s = dxf.config.styles[n];
    kchar value[RP_VALUE_MAX + 1];
    if (!RP_get_first_param(name, value)) {
        dxf_set_error(DXF_MSG_CONFIG_KEY);
        return;
    }
    kstrncpy(s.name, value, DXF_STYLE_NAME - 1);
    s.name[DXF_STYLE_NAME - 1] = 0;
    if (unicode_to_ascii(s.name8, s.name, sizeof s.name8) == 0) s.name8[0] = 0;
    kchar number[RP_VALUE_MAX + 1];
    if (!RP_get_next_param(number)) return;
    char n8[RP_VALUE_MAX + 1];
    if (unicode_to_ascii(n8, number, sizeof n8) == 0) n8[0] = 0;
    char *end = nullptr;
    long v = std::strtol(n8, &end, 10);
    while (end && (*end == ' ' || *end == '\t')) end++;
    if (n8[0] == 0 || end == n8 || *end != 0 || v < 0 || v > 255) {
        note_line(key);
        return;
    }
    s.number = (int16_t)v;
}

/* The line style of a linetype name: the first table entry of that name. */
short style_of(const char *name8, int16_t *style)
{
    for (const DXF_STYLE &s : dxf.config.styles)
        if (s.name8[0] != 0 && std::strcmp(s.name8, name8) == 0) {
            *style = s.number;
            return 1;
        }
    return 0;
}

bool equal_ignoring_case(const char *a, const char *b)
{
    size_t n = std::strlen(a);
    return n == std::strlen(b) && ascii_upper_equal(a, b, n);
}

/* Position of the entity's layer in the layer list, 0 when not there. */
/* Layer handle -> position in the layer list (0: none), for every handle
 * met since the start: entities name their layers in any order, and a name
 * search of the list per entity would cost the number of layers each time.
 * The table is dropped when the list changes. */
std::unordered_map<uint64_t, uint32_t> layer_of_handle;
uint32_t layer_list_size = 0;

uint32_t layer_position(uint64_t handle)
{
    if (layer_list_size != dxf.tables.layers.next) {
        layer_of_handle.clear();
        layer_list_size = dxf.tables.layers.next;
    }
    auto known = layer_of_handle.find(handle);
    if (known != layer_of_handle.end()) return known->second;
    uint32_t found = 0;
    if (dwgkit_layer_at(dxf.run.drawing, handle, dxf.ahead.layer_work)) {
        kchar name[256];
        dxf_layer_host_name(dxf.ahead.layer_work->name, name);
        for (uint32_t i = 1; i < dxf.tables.layers.next; i++) {
            DXF_LAYER *l = nullptr;
            if (KLST_getptr(&dxf.tables.layers, i, &l) && kstrcmp(l->name, name) == 0) {
                found = i;
                break;
            }
        }
    }
    try {
        layer_of_handle.emplace(handle, found);
    } catch (const std::bad_alloc &) {
        /* not remembered: the next entity of this layer searches again */
    }
    return found;
}

/* What the entity's linetype says (DXF_LT_*; a table entry's style in
 * *style). */
int16_t linetype_kind(uint64_t handle, int16_t *style)
{
    if (handle != dxf.tables.cached_linetype || dxf.tables.cached_linetype_kind == DXF_LT_UNKNOWN) {
        DWGKIT_LINETYPE lt;
        int16_t kind = DXF_LT_NOT_LISTED, s = 0;
        if (dwgkit_linetype_at(dxf.run.drawing, handle, &lt)) {
            if (equal_ignoring_case(lt.name, "BYLAYER")) kind = DXF_LT_BYLAYER;
            else if (equal_ignoring_case(lt.name, "BYBLOCK")) kind = DXF_LT_BYBLOCK;
            else if (style_of(lt.name, &s)) kind = DXF_LT_TABLE;
        }
        dxf.tables.cached_linetype = handle;
        dxf.tables.cached_linetype_kind = kind;
        dxf.tables.cached_linetype_style = s;
    }
    *style = dxf.tables.cached_linetype_style;
    return dxf.tables.cached_linetype_kind;
}

} // namespace

void dxf_forget_layer_handles(void)
{
    layer_of_handle.clear();
    layer_list_size = 0;
}

short dxf_read_config(void)
{
    DXF_CONFIG &c = dxf.config;
    std::memset(&c, 0, sizeof c);
    c.text_width_ratio = 1.0;
    c.max_chord_error = 1e-4;
    c.max_angle_error = 0.1;
    c.creat_group = 1;
    c.overwrite_symbol = 1;
    dxf.report.error = DXF_MSG_NONE;

    kchar *path = RP_get_kelm_full_name(dxf.run.host_dir, u"DWGDXF.CFG");
    if (path == nullptr || !RP_load_file_param(path)) {
        dxf_set_error(DXF_MSG_NO_CONFIG);
        return 0;
    }
    if (unicode_to_ascii(dxf.run.config_path, path, sizeof dxf.run.config_path) == 0) dxf.run.config_path[0] = 0;

    struct Section {
        const char16_t *header;
        void (*read)(void);
    };
    static const Section sections[] = {
        {u"[IMPORT_LINE_STYLE]", [] { for (int i = 0; i < DXF_STYLES; i++) read_style(i); }},
        {u"[IMPORT_TEXT_PARAM]",
         [] {
             double ratio = dxf.config.text_width_ratio;
             if (read_double(u"TEXT_WIDTH_RATIO", "TEXT_WIDTH_RATIO", &ratio)) {
                 if (!(ratio > 0)) dxf_set_error(DXF_MSG_CONFIG_KEY);
                 else dxf.config.text_width_ratio = ratio;
             }
         }},
        {u"[IMPORT_FLAG_LAYERS]",
         [] { read_short(u"FLAG_CHAR_LAYER", "FLAG_CHAR_LAYER", &dxf.config.flag_char_layer); }},
        {u"[IMPORT_TOLLERANCES]",
         [] {
             read_double(u"MAX_CHORD_ERROR", "MAX_CHORD_ERROR", &dxf.config.max_chord_error);
             read_double(u"MAX_ANGLE_ERROR", "MAX_ANGLE_ERROR", &dxf.config.max_angle_error);
         }},
        {u"[IMPORT_GROUP]",
         [] {
             read_short(u"CREAT_GROUP", "CREAT_GROUP", &dxf.config.creat_group);
             read_short(u"CREAT_SYMBOL", "CREAT_SYMBOL", &dxf.config.creat_symbol);
             read_short(u"OVERWRITE_SYMBOL", "OVERWRITE_SYMBOL", &dxf.config.overwrite_symbol);
         }},
    };
    for (const Section &s : sections) {
        if (!RP_load_section(s.header)) {
            dxf_set_error(DXF_MSG_CONFIG_KEY);
            RP_free_file();
            return 0;
        }
        s.read();
    }
    RP_free_file();
    return dxf.report.error == DXF_MSG_NONE ? 1 : 0;
}

int16_t dxf_linetype_kind(uint64_t handle, int16_t *style)
{
    return linetype_kind(handle, style);
}

void dxf_layer_host_name(const char *name8, kchar out[256])
{
    char cut[DXF_LAYER_NAME_MAX + 1];
    std::snprintf(cut, sizeof cut, "%s", name8 ? name8 : "");
    if (ascii_to_unicode(out, cut, 256) == 0) out[0] = 0;
    if (dxf.config.flag_char_layer == 1)
        for (kchar *p = out; *p; p++)
            if (*p == u'_') {
                *p = u' ';
                break;
            }
}

short dxf_build_layer_list(short drawing)
{
    dwgkit_rewind_layers(drawing);
    int32_t count = dwgkit_layer_count(drawing);
    if (count < 0) count = 0;
    for (int32_t i = 0; i < count; i++) {
        if (!dwgkit_next_layer(drawing, dxf.ahead.layer_work)) break;
        const DWGKIT_LAYER &k = *dxf.ahead.layer_work;
        if (k.purged) continue;
        DXF_LAYER l;
        std::memset(&l, 0, sizeof l);
        dxf_layer_host_name(k.name, l.name);
        l.colour = k.colour == INT16_MIN ? INT16_MAX : (int16_t)std::abs(k.colour);
        l.visible = k.colour < 0 ? 0 : 1;
        if (!l.visible) dxf.report.warnings[DXF_W_LAYER_OFF] = 1;
        l.kit_index = (int16_t)(i > INT16_MAX ? INT16_MAX : i);
        DWGKIT_LINETYPE lt;
        if (dwgkit_linetype_at(drawing, k.linetype, &lt)) style_of(lt.name, &l.line_style);
        if (!KLST_put(&dxf.tables.layers, dxf.tables.layers.next, &l)) return 0;
    }
    DXF_LAYER pl;
    std::memset(&pl, 0, sizeof pl);
    kstrcpy(pl.name, u"PLVIEW");
    pl.kit_index = (int16_t)(count > INT16_MAX ? INT16_MAX : count);
    return KLST_put(&dxf.tables.layers, dxf.tables.layers.next, &pl) ? 1 : 0;
}

void dxf_set_attributes(const DXF_PLACEMENT &place, K_ELEMENT_ATTRIB *attr, unsigned char kind)
{
    const DWGKIT_ENTITY_HEADER &h = *dxf.ahead.head;
    attr->kind = kind;
    attr->line_style = 0;
    attr->marks = 0;
    attr->marks2 = (unsigned char)((attr->marks2 & 0xF0) | 0x01);
    attr->colour = (unsigned char)(h.colour - 1);
    std::memset(attr->layers, 0, sizeof attr->layers);
    if (dxf.tables.layers.next == 1) kimp_set_layer_bit(attr, 1);

    uint32_t pos = layer_position(h.layer);
    DXF_LAYER *layer = nullptr;
    if (pos != 0 && KLST_getptr(&dxf.tables.layers, pos, &layer)) {
        kimp_set_layer_bit(attr, layer->host_index);
        if (h.colour == 256) attr->colour = (unsigned char)(layer->colour - 1);
        else if (h.colour == 0) attr->colour = (unsigned char)(place.block_colour - 1);
    } else {
        layer = nullptr;
        dxf.report.warnings[DXF_W_UNKNOWN_LAYER] = 1;
        attr->line_style = (unsigned char)place.block_line_style;
    }

    int16_t style = 0;
    switch (linetype_kind(h.linetype, &style)) {
    case DXF_LT_BYLAYER:
        attr->line_style = (unsigned char)(layer ? layer->line_style : place.block_line_style);
        break;
    case DXF_LT_BYBLOCK: attr->line_style = (unsigned char)place.block_line_style; break;
    case DXF_LT_TABLE: attr->line_style = (unsigned char)style; break;
    default: dxf.report.warnings[DXF_W_UNKNOWN_LINETYPE] = 1; break;
    }

    while (attr->colour > 15) attr->colour = (unsigned char)(attr->colour - 15);

    if (!dxf.ahead.model_space) {
        std::memset(attr->layers, 0, sizeof attr->layers);
        DXF_LAYER *plview = nullptr;
        if (dxf.tables.layers.next > 1 && KLST_getptr(&dxf.tables.layers, dxf.tables.layers.next - 1, &plview))
            kimp_set_layer_bit(attr, plview->host_index);
    }
}

int dxf_audit_message(const char *line)
{
    if (dxf.report.audit_file == nullptr || line == nullptr) return 1;
    std::fprintf(dxf.report.audit_file, "%s\n", line);
    dxf.report.audit_lines = 1;
    return 1;
}

void dxf_block_attributes(DXF_PLACEMENT *place, uint64_t layer_handle)
{
    uint32_t pos = layer_position(layer_handle);
    DXF_LAYER *layer = nullptr;
    if (pos != 0 && KLST_getptr(&dxf.tables.layers, pos, &layer)) {
        place->block_colour = layer->colour;
        place->block_line_style = layer->line_style;
    }
}
