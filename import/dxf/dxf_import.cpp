/* dxf_import.cpp: the kelm_in_* entry points of the DXF/DWG import plug-in
 * `drellin` (declared with their records in inc/kelm_import.h) and the
 * delivery of elements (dxf_ family, import/dxf/dxf_import.h).
 *
 * The start reads the configuration and the drawing, builds the layer list
 * and reads the first entity ahead.  Each kelm_in_get_element call then
 * hands out, in this order: the next part of a polyline longer than one
 * element holds (with the attributes of its first part), the next edge of a
 * polyface mesh, the next
 * record of the dimension replay, the next record of the insertion
 * replay, the end, or the conversion of the entity read ahead; so an
 * aggregate that an entity opens is delivered whole before the next entity
 * is converted.  Model space comes first, then paper space.
 *
 * Every start resets the whole module state first (a second import in one
 * loaded plug-in sees nothing of the first), and the report path is kept
 * before anything can fail, so a failed start still reports at the end.
 * The end call is safe after any start, failed or not, and after none.
 * A replay that cannot be written or read back stops the import: that
 * call and every later one give IMP_ERROR with the replay message. */
#include <cmath>
#include <cstdio>
#include <cstring>

#include "dxf_import.h"
#include "kmem.h"
#include "kwchar.h"
#include "msg.h"

DXF_STATE dxf;

namespace {

const kchar no_message[] = u" FILE MESSAGE NOT FOUND";
char version_text[] = "3.0";

/* A wide field of a host record that may lack its NUL. */
void copy_wide(kchar *dst, const kchar *src, size_t units)
{
    size_t i = 0;
    if (src != nullptr)
        for (; i + 1 < units && src[i] != 0; i++) dst[i] = src[i];
    dst[i] = 0;
}

void to_ansi(char *dst, const kchar *src, size_t units)
{
    kchar wide[256];
    copy_wide(wide, src, units < 256 ? units : 256);
    if (unicode_to_ascii(dst, wide, DXF_PATH_MAX) == 0) dst[0] = 0;
}

/* Frees everything an import holds; the state keeps its values otherwise. */
void release(void)
{
    dxf_replay_done(dxf.queue.insert_replay);
    dxf_replay_done(dxf.queue.dim_replay);
    if (dxf.report.audit_file) fclose(dxf.report.audit_file);
    dxf.queue.insert_replay = dxf.queue.dim_replay = nullptr;
    dxf.report.audit_file = nullptr;
    dxf_replay_close_spares();
    dxf_polyline_release();
    dxf_symbol_renames_clear();
    if (dxf.queue.texts.next != 0) {
        for (uint32_t i = 1; i < dxf.queue.texts.next; i++) {
            kchar **p = nullptr;
            if (KLST_getptr(&dxf.queue.texts, i, &p) && *p) K_FREE(*p, "dxf text");
        }
    }
    KLST *lists[] = {&dxf.queue.vertices, &dxf.queue.edges, &dxf.tables.layers, &dxf.tables.renames, &dxf.queue.texts};
    for (KLST *l : lists)
        if (l->next != 0) KLST_free(l);
    if (dxf.run.catalogue) ie_message_free();
    dxf.run.catalogue = 0;
    if (dxf.run.kit_ready) dwgkit_close();
    dxf.run.kit_ready = 0;
    dxf.run.drawing = 0;
    dxf.run.kit_table = nullptr;
    void *buffers[] = {dxf.ahead.head, dxf.ahead.data, dxf.ahead.layer_work, dxf.ahead.header};
    for (void *b : buffers)
        if (b) K_FREE(b, "dxf buffer");
    dxf.ahead.head = nullptr;
    dxf.ahead.data = nullptr;
    dxf.ahead.layer_work = nullptr;
    dxf.ahead.header = nullptr;
}

void identity(K_MATRIX *m)
{
    std::memset(m, 0, sizeof *m);
    for (int i = 0; i < 4; i++) m->m[i][i] = 1.0;
}

/* The state of no import. */
void clear(void)
{
    std::memset(&dxf, 0, sizeof dxf);
    dxf_forget_layer_handles();
    dxf.report.error = DXF_MSG_NONE;
    dxf.queue.edge_cursor = 1;
    K_MATRIX *ms[] = {&dxf.place.composite, &dxf.place.translation, &dxf.place.scale,
                      &dxf.place.rotation, &dxf.place.base, &dxf.place.ocs};
    for (K_MATRIX *m : ms) identity(m);
    dxf.place.axis_x = {1, 0, 0};
    dxf.place.axis_y = {0, 1, 0};
    dxf.place.axis_z = {0, 0, 1};
    dxf_block_notes_clear();
}

short failed_start(short message)
{
    if (message >= 0) dxf_set_error(message);
    return KIMP_FAILED;
}

/* The message of a kit call that failed: memory that ran out says so, as
 * no drawing that could not be read does. */
short kit_failure(void)
{
    return dwgkit_last_error() == DWGKIT_E_MEMORY ? DXF_MSG_MEMORY : DXF_MSG_KIT;
}

/* Converts the entity read ahead and reads the next one ahead; returns the
 * element code. */
short next_entity(K_ELEMENT_ATTRIB *attr, K_ELEMENT *element)
{
    short type = dxf.ahead.head->type;
    int counter = -1;
    short result = dxf_convert_entity(type, &dxf.place, attr, element, 1, &counter);
    short code = IMP_ELEMENT;
    switch (result) {
    case DXF_CONVERTED:
    case DXF_BECAME_ARC:
    case DXF_BECAME_CIRCLE:
        code = IMP_ELEMENT;
        break;
    case DXF_EXPLODED: code = dxf.config.creat_group ? IMP_GROUP : IMP_NOTHING; break;
    case DXF_PROFILE: code = IMP_PROFILE; break;
    case DXF_SYMBOL: code = IMP_SYMBOL; break;
    case DXF_DIMENSION: code = IMP_DIMENSION; break;
    default: code = IMP_NOTHING; break;
    }
    /* A segment shorter than the linear tolerance is delivered as a point. */
    if (code == IMP_ELEMENT && element->type == KELEM_SEGMENT &&
        (type == DWGKIT_LINE || type == DWGKIT_LINE3D)) {
        const K_SEGM &s = element->segm;
        double dx = s.end.x - s.start.x, dy = s.end.y - s.start.y, dz = s.end.z - s.start.z;
        if (std::sqrt(dx * dx + dy * dy + dz * dz) < kelmtoll.linear) {
            K_POINT p = s.start;
            element->type = KELEM_POINT;
            element->point = p;
            attr->kind = KATTR_POINT;
        }
    }
    /* The parts of a long polyline follow with its attributes. */
    if (dxf.queue.part_next != 0) dxf.queue.part_attr = *attr;
    if (counter >= 0 && counter < DXF_N_COUNTERS) dxf.report.counters[counter]++;
    dxf.report.counters[DXF_N_ENTITIES]++;
    if (!dxf_read_ahead()) dxf.ahead.end_flag = 1;
    return code;
}

/* A replay that could not be read back: the import stops with its
 * message, and no further call hands out the rest. */
short replay_failed(void)
{
    dxf_set_error(DXF_MSG_REPLAY);
    dxf.run.started = 0;
    return IMP_ERROR;
}

} // namespace

void dxf_set_error(short number)
{
    dxf.report.error = number;
}

const kchar *dxf_message(short number)
{
    const kchar *t = dxf.run.catalogue ? ie_message_get(number) : nullptr;
    return t ? t : u"";
}

short dxf_read_ahead(void)
{
    if (dxf.run.drawing == 0 || dxf.run.kit_table == nullptr) return 0;
    if (dwgkit_next_entity(&dxf.ahead.cursor, dxf.ahead.head, dxf.ahead.data)) return 1;
    if (!dxf.ahead.model_space) return 0;
    dxf.ahead.model_space = 0;
    if (!dwgkit_entity_list(dxf.run.drawing, dxf.run.kit_table[dxf.run.drawing].paper_space, &dxf.ahead.cursor)) return 0;
    return dwgkit_next_entity(&dxf.ahead.cursor, dxf.ahead.head, dxf.ahead.data);
}

short dxf_keep_text(kchar *text)
{
    if (text == nullptr) return 0;
    if (dxf.queue.texts.next == 0 || !KLST_put(&dxf.queue.texts, dxf.queue.texts.next, &text)) {
        K_FREE(text, "dxf text");
        return 0;
    }
    return 1;
}

/* ------------------------------------------------------------ entry points */

/* 0 ready; 9 failed (the reason through kelm_in_get_last_error; none stored
 * when the catalogue could not be loaded); 35 when the symbol files could
 * not be written. */
KELM_EXTERN_C KELM_EXPORT short kelm_in_start_import(K_START_PARAMS *start, K_FILE_INFO *info)
{
    release();
    clear();
    if (start == nullptr || info == nullptr) return KIMP_FAILED;
    to_ansi(dxf.run.report_path, info->report_path, 256);

    kelmtoll.linear = start->tolerance.linear;
    kelmtoll.angular = start->tolerance.angular;
    kelmtoll.linear_x10 = 10.0 * kelmtoll.linear;
    kelmtoll.knot = 0.001 * kelmtoll.linear;
    kelmtoll.world_extent = 1000.0;
    info->text_a[0] = 0;
    info->text_b[0] = 0;

    kchar dir[255];
    copy_wide(dir, start->message_dir, 255);
    if (!ie_message_load(dir, u"DWGDXF.MES")) return failed_start(-1);
    dxf.run.catalogue = 1;

    copy_wide(dxf.run.host_dir, start->host_dir, 255);
    if (!dxf_read_config()) return KIMP_FAILED;
    kelmtoll.chord = dxf.config.max_chord_error;
    kelmtoll.step_angle = dxf.config.max_angle_error;

    if (start->file_path != nullptr) to_ansi(dxf.run.input_path, start->file_path, 256);
    info->importer_id = KIMP_ID_DXF;

    bool lists = KLST_initialize(&dxf.queue.vertices, DXF_MESH_VERTEX_RECORD, 5, 5) &&
                 KLST_initialize(&dxf.queue.edges, sizeof(K_SEGM), 5, 5) &&
                 KLST_initialize(&dxf.tables.layers, sizeof(DXF_LAYER), 5, 5) &&
                 KLST_initialize(&dxf.tables.renames, DXF_RENAME_RECORD, 5, 5) &&
                 KLST_initialize(&dxf.queue.texts, sizeof(kchar *), 64, 4096);
    dxf.ahead.head = (DWGKIT_ENTITY_HEADER *)K_CALLOC(1, sizeof(DWGKIT_ENTITY_HEADER), "dxf entity header");
    dxf.ahead.data = (DWGKIT_ENTITY_DATA *)K_CALLOC(1, sizeof(DWGKIT_ENTITY_DATA), "dxf entity data");
    dxf.ahead.layer_work = (DWGKIT_LAYER *)K_CALLOC(1, sizeof(DWGKIT_LAYER), "dxf layer record");
    dxf.ahead.header = (DWGKIT_HEADER *)K_CALLOC(1, sizeof(DWGKIT_HEADER), "dxf header");
    if (!lists || !dxf.ahead.head || !dxf.ahead.data || !dxf.ahead.layer_work || !dxf.ahead.header)
        return failed_start(DXF_MSG_MEMORY);

    char init_file[DXF_PATH_MAX + 16];
    char host8[DXF_PATH_MAX];
    to_ansi(host8, dxf.run.host_dir, 255);
    std::snprintf(init_file, sizeof init_file, "%s\\adinit.dat", host8);
    /* The kit's usual bound on drawing numbers; its four sizes are asked
     * for and not needed by it. */
    const short max_drawings = 16;
    const int32_t pool_size = 4096, cache_size = 4096, handle_size = 1024, entity_size = 4096;
    if (!dwgkit_init(max_drawings, pool_size, cache_size, handle_size, entity_size, &dxf.run.kit_table, init_file, 0))
        return failed_start(kit_failure());
    dxf.run.kit_ready = 1;
    dwgkit_install_dxf_reader();
    dwgkit_install_dwg_reader();
    if (dxf.run.input_path[0] == 0) return failed_start(DXF_MSG_KIT);
    dxf.run.drawing = dwgkit_load(dxf.run.input_path, 1);
    if (dxf.run.drawing <= 0 || dxf.run.kit_table == nullptr) {
        dxf.run.drawing = 0;
        return failed_start(kit_failure());
    }

    /* The audit's lines go to a private scratch file until the report. */
    dxf.report.audit_file = dxf_temp_file();
    if (dxf.report.audit_file) dwgkit_audit(dxf.run.drawing, 1, 1, dxf_audit_message);

    if (!dwgkit_read_header(dxf.run.drawing, dxf.ahead.header)) dxf.ahead.no_header = 1;
    short text = DXF_MSG_UNIT_UNKNOWN;
    switch (dxf.ahead.header->lunits) {
    case 1:
    case 2:
        text = DXF_MSG_UNIT_MM;
        info->unit_factor = 1000.0;
        dxf.run.unit_inches = 0;
        break;
    case 3:
    case 4:
    case 5:
        text = DXF_MSG_UNIT_INCH;
        info->unit_factor = 1000.0;
        dxf.run.unit_inches = 1;
        break;
    default:
        info->unit_factor = 1.0;
        dxf.run.unit_inches = 1;
        break;
    }
    copy_wide(info->unit_name, dxf_message(text), 256);

    if (!dxf_build_layer_list(dxf.run.drawing)) return failed_start(DXF_MSG_MEMORY);

    uint64_t model = dxf.run.kit_table[dxf.run.drawing].model_space;
    int32_t count = dwgkit_entity_count(dxf.run.drawing, model);
    info->entity_count = count < 0 ? 0 : count;
    copy_wide(dxf.run.symbol_dir, start->symbol_dir, 255);
    if (dxf.config.creat_symbol && dxf.config.creat_group && !dxf_create_symbols()) {
        /* A replay that could not be written keeps its own message. */
        if (dxf.report.error != DXF_MSG_REPLAY) dxf_set_error(DXF_MSG_NO_SYMBOLS);
        return KIMP_NO_SYMBOLS;
    }

    dxf.ahead.model_space = 1;
    if (!dwgkit_entity_list(dxf.run.drawing, model, &dxf.ahead.cursor) || !dxf_read_ahead())
        return failed_start(DXF_MSG_EMPTY);
    dxf.report.unsupported[0] = 0;
    dxf.run.started = 1;
    return KIMP_READY;
}

/* 1 with the next layer's name and visibility; 8 when none is left. */
KELM_EXTERN_C KELM_EXPORT short kelm_in_get_layer(kchar *name, short *visible)
{
    if (dxf.tables.layers.next == 0 || name == nullptr || visible == nullptr) return KIMP_NONE_LEFT;
    if (dxf.tables.layer_cursor < dxf.tables.layers.next) dxf.tables.layer_cursor++;
    if (dxf.tables.layer_cursor >= dxf.tables.layers.next) return KIMP_NONE_LEFT;
    DXF_LAYER *layer = nullptr;
    if (!KLST_getptr(&dxf.tables.layers, dxf.tables.layer_cursor, &layer)) return KIMP_NONE_LEFT;
    copy_wide(name, layer->name, 256);
    *visible = layer->visible;
    return KIMP_LAYER;
}

/* 1 stored for the layer last handed out; 8 when no layer is current. */
KELM_EXTERN_C KELM_EXPORT short kelm_in_set_layer_index(short index)
{
    DXF_LAYER *layer = nullptr;
    if (dxf.tables.layer_cursor == 0 || dxf.tables.layer_cursor >= dxf.tables.layers.next ||
        !KLST_getptr(&dxf.tables.layers, dxf.tables.layer_cursor, &layer))
        return KIMP_NONE_LEFT;
    layer->host_index = index;
    return KIMP_LAYER;
}

/* Drawings carry no palette and no views for the host: always 8. */
KELM_EXTERN_C KELM_EXPORT short kelm_in_get_palette_def(short *, char *, char *, char *)
{
    return KIMP_NONE_LEFT;
}

KELM_EXTERN_C KELM_EXPORT short kelm_in_get_view(K_CAMERA *, kchar *)
{
    return KIMP_NONE_LEFT;
}

/* An IMP_* code; see the head of this file for the order of delivery. */
KELM_EXTERN_C KELM_EXPORT short kelm_in_get_element(K_ELEMENT_ATTRIB *attr, K_ELEMENT *element)
{
    if (!dxf.run.started || attr == nullptr || element == nullptr) return IMP_ERROR;
    attr->source_number = dxf.report.counters[DXF_N_ENTITIES];
    dxf.report.error = DXF_MSG_NONE;

    if (dxf.queue.part_next != 0) {
        *attr = dxf.queue.part_attr;
        if (dxf_polyline_next_part(element)) return IMP_ELEMENT;
        attr->source_number = dxf.report.counters[DXF_N_ENTITIES];
    }
    if (dxf.queue.edges.next > 1) {
        element->type = KELEM_SEGMENT;
        if (dxf.queue.edge_cursor >= dxf.queue.edges.next) {
            dxf.queue.edge_cursor = 1;
            KLST_rewind(&dxf.queue.edges);
            return IMP_END_GROUP;
        }
        KLST_get(&dxf.queue.edges, dxf.queue.edge_cursor++, &element->segm);
        return IMP_MEMBER;
    }
    if (dxf.queue.dim_replay) {
        short got = dxf_replay_read(dxf.queue.dim_replay, element, attr);
        if (got < 0) return replay_failed();
        if (got > 0) {
            if (dxf.queue.loose_dimension) {
                dxf.report.warnings[DXF_W_LOOSE_DIMENSION] = 1;
                return IMP_ELEMENT;
            }
            return IMP_MEMBER;
        }
        dxf_replay_done(dxf.queue.dim_replay);
        dxf.queue.dim_replay = nullptr;
        if (dxf.queue.loose_dimension == 0) return IMP_END_GROUP;
        dxf.queue.loose_dimension = 0;
    }
    if (dxf.queue.insert_replay) {
        bool group = dxf.config.creat_group != 0;
        short got = dxf_replay_read(dxf.queue.insert_replay, element, attr);
        if (got < 0) return replay_failed();
        if (got > 0) return group ? IMP_MEMBER : IMP_ELEMENT;
        dxf_replay_done(dxf.queue.insert_replay);
        dxf.queue.insert_replay = nullptr;
        return group ? IMP_END_GROUP : IMP_NOTHING;
    }
    if (dxf.ahead.end_flag) {
        dxf.queue.loose_dimension = 0;
        return IMP_END_OF_FILE;
    }
    short code = next_entity(attr, element);
    if (dxf.report.error == DXF_MSG_REPLAY) return replay_failed();
    if (dxf.report.error != DXF_MSG_NONE) return IMP_ERROR;
    return code;
}

/* Copies the dimension header; its text position is the origin of the
 * first text of the dimension's replayed block. */
KELM_EXTERN_C KELM_EXPORT void kelm_in_get_dim_header(void *destination)
{
    if (destination == nullptr) return;
    if (dxf.queue.dim_replay) {
        K_ELEMENT element;
        K_ELEMENT_ATTRIB attr;
        DXF_REPLAY_POS at = dxf_replay_tell(dxf.queue.dim_replay);
        while (dxf_replay_read(dxf.queue.dim_replay, &element, &attr) > 0) {
            if (element.type == KELEM_TEXT) {
                dxf.queue.dim_header.text_position = element.text.origin;
                break;
            }
        }
        dxf_replay_seek(dxf.queue.dim_replay, at);
    }
    std::memcpy(destination, &dxf.queue.dim_header, sizeof dxf.queue.dim_header);
}

KELM_EXTERN_C KELM_EXPORT void kelm_in_get_sym_header(void *destination)
{
    if (destination) std::memcpy(destination, &dxf.queue.sym_header, sizeof dxf.queue.sym_header);
}

/* Parametric records are the IGES importer's: nothing here. */
KELM_EXTERN_C KELM_EXPORT struct K_PARAS *kelm_in_get_paras_fun(void)
{
    return nullptr;
}

KELM_EXTERN_C KELM_EXPORT void kelm_in_get_work_on(void)
{
}

KELM_EXTERN_C KELM_EXPORT void kelm_in_paras_message(char *, int, int)
{
}

/* The catalogue text of the stored message, or " FILE MESSAGE NOT FOUND"
 * when none is stored.  The text stays valid until the next call. */
KELM_EXTERN_C KELM_EXPORT kchar *kelm_in_get_last_error(void)
{
    const kchar *t = dxf.report.error >= 0 && dxf.run.catalogue ? ie_message_get(dxf.report.error) : nullptr;
    copy_wide(dxf.report.last_error, t ? t : no_message, 256);
    return dxf.report.last_error;
}

/* Writes the report and frees everything the import holds. */
KELM_EXTERN_C KELM_EXPORT void kelm_in_end_import(void)
{
    dxf_write_report();
    release();
    clear();
}

KELM_EXTERN_C KELM_EXPORT char *kelm_in_get_version(void)
{
    return version_text;
}
