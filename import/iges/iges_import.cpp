/* iges_import.cpp: the entry points of the IGES import plug-in pemrok
 * (kelm_in_*, iges_new_record, iges_set_attributes, iges_free_paras),
 * declared in inc/kelm_import.h and import/iges/iges_import.h.
 *
 * The host calls the entry points one at a time in the protocol's order:
 * start, layers, palette, views, elements, end.  The start call reads the
 * file twice through the reader (iges_read.h) and runs the pre-scan
 * (iges_prescan.h); kelm_in_get_element walks the directory, has each
 * top-level entry converted into a pending list of output records
 * (iges_convert.cpp) and hands them out one per call.  Dimensions are
 * gathered whole before they are delivered; parametric records travel
 * through kelm_in_get_paras_fun and kelm_in_get_work_on.
 *
 * All state is one module struct, reset completely by every start.  The end
 * call frees everything the plug-in still holds, whatever state the import
 * was left in (a failed start, an end in the middle of the elements). */
#include "iges_import.h"
#include "iges_convert.h"
#include "iges_paras_data.h"
#include "iges_paras_fill.h"
#include "iges_ruled_rails.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "iges_prescan.h"
#include "kelm_cfg.h"
#include "kmem.h"
#include "krecords.h"
#include "kwchar.h"
#include "list.h"
#include "matst.h"
#include "msg.h"
#include "vectors.h"
#include "geometry.h"

#define IGES_DIM_TEXTS 20
#define IGES_WORK_ON_IDS 50        /* room of a new work-on list */
#define IGES_WORK_ON_GROWTH 10     /* ids added to a full work-on list */
#define IGES_LAST_ERROR_MAX 255

namespace {

/* An item of the paras list: the host ids a surface's record got, so that
 * later records can refer to it. */
struct ParasItem {
    int32_t de;
    int32_t host_id2;
    int32_t host_id1;
    int32_t unused;
};

/* A record held by a dimension until it is complete. */
struct DimItem {
    K_ELEMENT element;
    IGES_ATTRIB_BLOCK attr;
    int32_t de;
    IGES_PLACEMENTS *placements;
};

struct ImportState {
    bool started;              /* a start call succeeded */
    bool catalogue;            /* the message catalogue is loaded */
    const K_START_PARAMS *start;
    K_FILE_INFO *info;
    int16_t curve_on_surface;

    /* Pending records of the current DE. */
    IGES_OUT_RECORD *head, *tail, *current;
    int32_t pending;

    /* The DE walk. */
    bool first_call;
    int32_t de_cursor, last_de;
    bool chain;

    /* Open aggregates (profile, group, family): nested starts are flattened,
     * so only the outermost reaches the host. */
    int32_t aggregate_depth;
    int32_t members_left;

    /* Texts handed over: freed when the host may no longer use them (the
     * next call outside an aggregate, or the call after the end of the
     * aggregate or dimension, so they are still readable when the host
     * takes the end). */
    List<kchar *> texts;
    bool free_texts;

    /* Dimension state. */
    bool in_dim, delivering, witness_next, first_witness_seen, second_witness_seen;
    int16_t dim_kind;
    K_ELEMENT_ATTRIB dim_attrib;
    K_POINT dim_point;
    bool dim_point_seen;
    K_SEGM witness_segm[2];
    K_ARC witness_arc[2];
    List<DimItem> dim_buffer;
    unsigned long dim_cursor;
    DimItem dim_texts[IGES_DIM_TEXTS];
    int32_t dim_text_count;
    K_DIM_HEADER dim_header;

    /* Parametric records. */
    K_PARAS *pending_paras;
    K_WORK_ON *open_work_on;
    List<K_WORK_ON> work_on_lists;
    int32_t work_on_counter;
    List<ParasItem> paras_list;
    int32_t paras_index;       /* 0-based; -1 none */

    /* Layers, palette, views. */
    int32_t level_cursor;      /* next level-table entry to offer */
    int32_t layer_position;    /* entry last offered; -1 none */
    int32_t drawing_cursor;    /* drawings offered as layers */
    int32_t palette_calls;
    int32_t view_cursor;

    /* Placements published to the host. */
    IGES_PLACEMENTS element_placements;
    K_VIEW_PLACEMENT current_placement;

    kchar last_error[IGES_LAST_ERROR_MAX + 1];

    ImportState()
        : texts(10), dim_buffer(20), work_on_lists(100), paras_list(100)
    {
    }
};

ImportState st;

/* ------------------------------------------------------------ records */

/* A placement list with the matrices of each placement's stack. */
void free_placement_list(K_VIEW_PLACEMENT *list, int32_t count)
{
    if (list == NULL) return;
    for (int32_t i = 0; i < count; i++) matst_free(&list[i].stack);
    K_FREE(list, "iges placements");
}

void free_placements(IGES_PLACEMENTS *p)
{
    if (p == NULL) return;
    free_placement_list(p->list, p->count);
    K_FREE(p, "iges placements pair");
}

void free_text(kchar *t)
{
    if (t) K_FREE(t, "iges text");
}

void free_record(IGES_OUT_RECORD *r)
{
    if (r->paras) iges_free_paras(r->paras);
    free_placements(r->placements);
    if (r->element.type == KELEM_TEXT) free_text(r->element.text.text);
    r->~IGES_OUT_RECORD();
    K_FREE(r, "iges output record");
}

void free_pending(void)
{
    IGES_OUT_RECORD *r = st.head;
    while (r) {
        IGES_OUT_RECORD *n = r->next;
        free_record(r);
        r = n;
    }
    st.head = st.tail = st.current = NULL;
    st.pending = 0;
}

/* Consumes the current record: the next becomes current; after the last the
 * whole list is freed.  The element's text, when the record is handed over,
 * has been taken by then (see take_text). */
void consume(void)
{
    if (--st.pending <= 0) free_pending();
    else st.current = st.current->next;
}

/* Moves the text of a handed-over element to the texts the host holds. */
void take_text(K_ELEMENT *e)
{
    if (e->type != KELEM_TEXT || e->text.text == NULL) return;
    if (!st.texts.append(e->text.text)) {
        /* No room to remember it: it stays with the record and goes with it. */
        return;
    }
    e->text.text = NULL;
}

void release_texts(void)
{
    for (unsigned long i = 1; i < st.texts.next_free(); i++) {
        kchar *t;
        if (st.texts.get(i, &t)) free_text(t);
    }
    st.texts.rewind();
}

void free_work_on(K_WORK_ON *w)
{
    if (w == NULL) return;
    if (w->ids) K_FREE(w->ids, "iges work-on ids");
    K_FREE(w, "iges work-on list");
}

void free_work_on_lists(void)
{
    for (unsigned long i = 1; i < st.work_on_lists.next_free(); i++) {
        K_WORK_ON *w;
        if (st.work_on_lists.getptr(i, &w) && w->ids) K_FREE(w->ids, "iges work-on ids");
    }
    st.work_on_lists.rewind();
    st.work_on_counter = 0;
}

void free_dimension(void)
{
    for (unsigned long i = 1; i < st.dim_buffer.next_free(); i++) {
        DimItem *d;
        if (!st.dim_buffer.getptr(i, &d)) continue;
        free_placements(d->placements);
        d->placements = NULL;
        /* A rewind keeps the slots: a spline or polyline held there would
         * keep its traced lists past the end of the import. */
        d->element.spline = Spline();
        d->element.polyline = Polyline();
    }
    st.dim_buffer.rewind();
    st.dim_cursor = 1;
    st.dim_text_count = 0;
    st.in_dim = st.delivering = false;
}

/* ------------------------------------------------------------ attributes */

void copy_attributes(const IGES_ATTRIB_BLOCK *attr, int32_t de, K_ELEMENT_ATTRIB *a)
{
    a->kind = attr->word[0];
    a->line_style = attr->word[1];
    a->marks = attr->word[2];
    a->marks2 = (uint8_t)((a->marks2 & 0xF0) | (attr->word[3] & 0x0F));
    a->colour = attr->colour;
    memcpy(a->layers, attr->layers, sizeof a->layers);
    a->source_number = de;
}

void set_placements(IGES_PLACEMENTS *p)
{
    free_placement_list(st.element_placements.list, st.element_placements.count);
    st.element_placements.list = NULL;
    st.element_placements.count = 0;
    if (p == NULL) return;
    st.element_placements.count = p->count;
    st.element_placements.list = p->list;
    p->list = NULL;
    free_placements(p);
}

/* ------------------------------------------------------------ dimensions */

/* Gathers one record between a dimension's start and end. */
void gather(IGES_OUT_RECORD *r)
{
    K_ELEMENT *e = &r->element;
    if (e->type == KELEM_TEXT && st.dim_text_count < IGES_DIM_TEXTS) {
        DimItem *t = &st.dim_texts[st.dim_text_count++];
        t->element = *e;
        t->attr = r->attr;
        t->de = r->de;
        t->placements = NULL;
        take_text(e);
        return;
    }
    if (e->type == KELEM_POINT && st.dim_kind >= IGES_DIM_RADIUS && st.dim_kind <= IGES_DIM_ANGULAR) {
        st.dim_point = e->point;
        st.dim_point_seen = true;
        return;
    }
    if (r->kind == IGES_REC_WITNESS_MARK) {
        st.witness_next = true;
        return;
    }
    if (r->kind == IGES_REC_WITNESS_LINE) return;
    /* The marker makes the first geometry behind it a witness, and only
     * that one: later leader segments stay plain members. */
    const short want = st.dim_kind == IGES_DIM_ANGULAR ? KELEM_ARC : KELEM_SEGMENT;
    if (st.witness_next && e->type == want) {
        st.witness_next = false;
        int w = st.first_witness_seen ? 1 : 0;
        if (st.dim_kind == IGES_DIM_ANGULAR) st.witness_arc[w] = e->arc;
        else st.witness_segm[w] = e->segm;
        if (w == 1 && st.dim_kind == IGES_DIM_ANGULAR) {
            r->attr.word[2] = 0x10;
        } else {
            r->attr.word[2] = (uint8_t)((r->attr.word[2] & 0xF0) | 1);
        }
        if (w == 0) st.first_witness_seen = true;
        else st.second_witness_seen = true;
    } else if (st.witness_next && e->type != KELEM_EMPTY) {
        st.witness_next = false;
    }
    if (e->type == KELEM_EMPTY) return;     /* a record that carries nothing */
    DimItem item;
    item.element = *e;
    item.attr = r->attr;
    item.de = r->de;
    item.placements = r->placements;
    if (e->type == KELEM_TEXT) take_text(e);
    if (!st.dim_buffer.append(item)) return;
    r->placements = NULL;
}

/* Builds the dimension header from what was gathered; false when the
 * dimension lacks its text or its witnesses. */
bool build_dimension(void)
{
    if (st.dim_text_count == 0 || !st.first_witness_seen) return false;
    if ((st.dim_kind == IGES_DIM_LINEAR || st.dim_kind == IGES_DIM_ANGULAR) && !st.second_witness_seen)
        return false;
    if (st.dim_kind != IGES_DIM_LINEAR && !st.dim_point_seen) return false;
    for (int32_t i = 0; i < st.dim_text_count; i++) st.dim_buffer.append(st.dim_texts[i]);
    const K_TEXT *t = &st.dim_texts[st.dim_text_count - 1].element.text;
    /* Every dimension starts from a clean header: nothing of the previous
     * one survives into fields this kind does not write. */
    K_DIM_HEADER *h = &st.dim_header;
    memset(h, 0, sizeof *h);
    h->kind = st.dim_kind;
    h->text_position = t->origin;
    h->text_position2 = t->origin;
    K_VECTOR x = t->direction, z = t->normal, y;
    naXb(&z, &x, &y);   /* zero when the text has no plane */
    h->axis_1 = x;
    h->axis_2 = y;
    h->axis_3 = z;
    h->scale = 1.0;
    const K_POINT *p1 = &st.witness_segm[0].start;
    const K_POINT normal = {z.x, z.y, z.z};
    switch (st.dim_kind) {
    case IGES_DIM_LINEAR: {
        const K_POINT *p2 = &st.witness_segm[1].start;
        h->measured_value = dist_PP(p1, p2);
        h->point_1 = *p1;
        h->point_2 = *p2;
        nvector_PP(p1, p2, &h->point_3.vector);   /* zero for coincident witnesses */
        break;
    }
    case IGES_DIM_RADIUS:
        h->measured_value = dist_PP(p1, &st.dim_point);
        h->point_1 = st.dim_point;
        h->point_2 = normal;
        h->point_3.shorts[0] = 1;
        h->point_3.shorts[1] = 0;
        break;
    case IGES_DIM_DIAMETER:
        h->point_1 = st.dim_point;
        h->point_2 = normal;
        h->measured_value = st.second_witness_seen ? dist_PP(p1, &st.witness_segm[1].start)
                                                   : 2.0 * dist_PP(p1, &st.dim_point);
        break;
    case IGES_DIM_ANGULAR: {
        K_VECTOR d1, d2;
        if (nvector_PP(&st.dim_point, &st.witness_arc[0].start, &d1) != 0 ||
            nvector_PP(&st.dim_point, &st.witness_arc[1].end, &d2) != 0)
            return false;
        h->measured_value = vector_angle(&d1, &d2, &z);
        break;
    }
    default:
        return false;
    }
    return true;
}

/* ------------------------------------------------------------ parametric records */

/* Host id 1 and 2 of the paras-list item at the current index; 0 when there
 * is none. */
void current_reference(int32_t *id1, int32_t *id2)
{
    ParasItem it;
    *id1 = *id2 = 0;
    if (st.paras_index >= 0 && st.paras_list.get((unsigned long)st.paras_index + 1, &it)) {
        *id1 = it.host_id1;
        *id2 = it.host_id2;
    }
}

void fill_in_paras(K_PARAS *p)
{
    int32_t id1, id2;
    current_reference(&id1, &id2);
    const int slot = k_paras_slot(p->class_id);
    void *payload = slot >= 0 ? p->payload[slot] : NULL;
    if (payload == NULL) return;
    if (p->class_id == 2002) {
        IGES_BOUNDARY_PAYLOAD *b = (IGES_BOUNDARY_PAYLOAD *)payload;
        b->work_on_count = st.work_on_counter;
        b->work_on = st.work_on_lists.getptr();
        b->ref_host_id = id1;
    }
    iges_paras_offset_reference(p, id1);
    iges_paras_parameter_space(p, iges_converter_state()->cos_mode);
}

/* ------------------------------------------------------------ the DE walk */

/* Reads the next qualifying DE and converts it.  0 records pending, 1 at
 * the end, 2 failure. */
int next_entity(void)
{
    while (st.de_cursor + 2 <= st.last_de) {
        st.de_cursor = st.de_cursor < 1 ? 1 : st.de_cursor + 2;
        IGES_DE d;
        if (iges_read_de(st.de_cursor, &d, NULL, NULL) != 0) return 2;
        iges_log_set_entity(st.de_cursor, d.type);
        if (!iges_delivered_by_walk(&d)) continue;
        free_pending();
        st.paras_index = -1;
        if (iges_converter(st.de_cursor, &d) != 0) {
            free_pending();
            return 2;
        }
        if (st.head) {
            st.current = st.head;
            return 0;
        }
    }
    return 1;
}

/* ------------------------------------------------------------ the delivery steps */

/* What a step of kelm_in_get_element did when it has no result for the
 * host: it took something and the loop starts again.  Every other value a
 * step returns is the IMP_* result of the call. */
const short kStepAgain = 0;

/* A buffered dimension member whose element type is this is passed over. */
const short kPassedOver = -1;

/* Step 2: the next member of the dimension being handed out, or the end
 * of the dimension. */
short deliver_dimension_member(K_ELEMENT_ATTRIB *attrib, K_ELEMENT *element)
{
    DimItem *d = NULL;
    while (st.dim_buffer.getptr(st.dim_cursor, &d) && d->element.type == kPassedOver) st.dim_cursor++;
    if (!st.dim_buffer.getptr(st.dim_cursor, &d)) {
        free_dimension();
        st.free_texts = true;
        return IMP_END_GROUP;
    }
    set_placements(d->placements);
    d->placements = NULL;
    *element = d->element;
    copy_attributes(&d->attr, d->de, attrib);
    st.dim_cursor++;
    return IMP_MEMBER;
}

/* Steps 3 and 4: a record between a dimension's start and end is gathered;
 * the end builds the dimension and starts handing it out, or drops a
 * dimension that lacks its text or witnesses. */
short dimension_record(IGES_OUT_RECORD *r, K_ELEMENT_ATTRIB *attrib)
{
    if (r->kind != IGES_REC_END) {
        gather(r);
        consume();
        return kStepAgain;
    }
    consume();
    st.in_dim = false;
    if (build_dimension()) {
        *attrib = st.dim_attrib;
        st.delivering = true;
        st.dim_cursor = 1;
        return IMP_DIMENSION;
    }
    free_dimension();
    return kStepAgain;
}

/* Step 5: an aggregate's end.  Only the outermost aggregate reaches the
 * host; an end without its start is dropped. */
short aggregate_end(void)
{
    consume();
    if (st.aggregate_depth == 0) return kStepAgain;
    if (--st.aggregate_depth > 0) return kStepAgain;
    st.free_texts = true;
    return IMP_END_GROUP;
}

/* Steps 6 and 7: the texts of the last element go when no aggregate holds
 * them; then the next DE is converted.  At the end of the directory a
 * dimension or aggregate left open by the last entity ends, so the host
 * never waits for a missing end. */
short read_next_entity(void)
{
    if (st.aggregate_depth == 0) release_texts();
    const int r = next_entity();
    if (r == 2) return IMP_ERROR;
    if (r == 0) return kStepAgain;
    if (st.in_dim) free_dimension();
    if (st.aggregate_depth > 0) {
        st.aggregate_depth = 0;
        return IMP_END_GROUP;
    }
    return IMP_END_OF_FILE;
}

/* Step 8, the work-on records (kinds 6 to 9): they change the work-on and
 * paras state and give the host nothing.  false for any other kind. */
bool work_on_record(const IGES_OUT_RECORD *r)
{
    switch (r->kind) {
    case IGES_REC_WORK_RESET:
        free_work_on_lists();
        st.paras_index = -1;
        break;
    case IGES_REC_WORK_OPEN:
        free_work_on(st.open_work_on);
        st.open_work_on = (K_WORK_ON *)K_CALLOC(1, sizeof(K_WORK_ON), "iges work-on list");
        if (st.open_work_on) {
            st.open_work_on->ids =
                (int32_t *)K_CALLOC(IGES_WORK_ON_IDS, sizeof(int32_t), "iges work-on ids");
            if (st.open_work_on->ids) st.open_work_on->capacity = IGES_WORK_ON_IDS;
        }
        break;
    case IGES_REC_WORK_CLOSE:
        if (st.open_work_on) {
            if (st.open_work_on->count == 0) {
                free_work_on(st.open_work_on);
            } else {
                K_WORK_ON w = *st.open_work_on;
                if (st.work_on_lists.put((unsigned long)st.work_on_counter + 1, w)) {
                    st.work_on_counter++;
                    K_FREE(st.open_work_on, "iges work-on list");
                } else {
                    free_work_on(st.open_work_on);
                }
            }
            st.open_work_on = NULL;
        }
        break;
    case IGES_REC_PARAS_INDEX:
        st.paras_index = r->paras_index;
        break;
    default:
        return false;
    }
    consume();
    return true;
}

/* Step 8, any other record: its attributes, placements and element go into
 * the host's records; then its kind decides.  A dimension's start and a
 * chain mark give nothing yet, an aggregate's start opens it (nested ones
 * are flattened), and everything else is an element, a member of the open
 * aggregate or a parametric record. */
short hand_over(IGES_OUT_RECORD *r, K_ELEMENT_ATTRIB *attrib, K_ELEMENT *element)
{
    element->type = KELEM_EMPTY;
    set_placements(r->placements);
    r->placements = NULL;
    copy_attributes(&r->attr, r->de, attrib);
    if (r->paras == NULL) {
        *element = r->element;
        if (st.chain) {
            attrib->marks = (uint8_t)((attrib->marks & 0xF0) | 1);
            st.chain = false;
        }
        take_text(&r->element);
    }
    switch (r->kind) {
    case IGES_REC_DIMENSION:
        st.dim_attrib = *attrib;
        st.dim_kind = r->dim_kind;
        free_dimension();
        st.in_dim = true;
        st.witness_next = st.first_witness_seen = st.second_witness_seen = false;
        st.dim_point_seen = false;
        consume();
        return kStepAgain;
    case IGES_REC_CHAIN:
        st.chain = true;
        consume();
        return kStepAgain;
    case IGES_REC_PROFILE:
    case IGES_REC_GROUP:
    case IGES_REC_FAMILY: {
        const int16_t kind = r->kind;
        st.members_left = r->member_count;
        consume();
        if (st.aggregate_depth++ > 0) return kStepAgain;
        return kind == IGES_REC_PROFILE ? IMP_PROFILE : (kind == IGES_REC_GROUP ? IMP_GROUP : IMP_FAMILY);
    }
    default:
        break;
    }
    if (r->paras) {
        fill_in_paras(r->paras);
        r->paras = NULL;       /* the host has it until get_work_on */
        consume();
        return IMP_PARAS;
    }
    consume();
    if (st.aggregate_depth > 0) {
        st.members_left--;
        return IMP_MEMBER;
    }
    return IMP_ELEMENT;
}

/* Step 8: a pending record outside a dimension; its paras become the
 * pending K_PARAS whatever its kind. */
short pending_record(IGES_OUT_RECORD *r, K_ELEMENT_ATTRIB *attrib, K_ELEMENT *element)
{
    st.pending_paras = r->paras;
    if (work_on_record(r)) return kStepAgain;
    return hand_over(r, attrib, element);
}

void set_last_error_text(const char *text)
{
    iges_set_last_error(text);
}

} // namespace

IGES_CONVERT_FN iges_converter = iges_convert_entity;

/* A top-level DE is converted when it is not dependent, not a definition,
 * not blanked unless blanked entities are wanted, and not of a type that
 * only others use. */
bool iges_delivered_by_walk(const IGES_DE *d)
{
    int32_t blank, sub, use, hier;
    iges_split_status(d->status, &blank, &sub, &use, &hier);
    if (sub & 3) return false;
    if (use == 2 || d->type == 0) return false;
    if (blank == 1 && !iges_reader_state()->import_blanked) return false;
    if (d->type == 124 || d->type == 410) return false;
    return true;
}

void iges_discard_pending(void)
{
    free_pending();
}

IGES_OUT_RECORD *iges_pending_tail(void)
{
    return st.tail;
}

IGES_OUT_RECORD *iges_pending_after(IGES_OUT_RECORD *mark)
{
    return mark ? mark->next : st.head;
}

IGES_OUT_RECORD *iges_pending_detach(IGES_OUT_RECORD *mark)
{
    IGES_OUT_RECORD *first = mark ? mark->next : st.head;
    if (first == NULL) return NULL;
    for (IGES_OUT_RECORD *r = first; r; r = r->next) st.pending--;
    if (mark) mark->next = NULL;
    else st.head = NULL;
    st.tail = mark;
    return first;
}

void iges_free_records(IGES_OUT_RECORD *r)
{
    while (r) {
        IGES_OUT_RECORD *n = r->next;
        free_record(r);
        r = n;
    }
}

int16_t iges_curve_on_surface_option(void)
{
    return st.curve_on_surface;
}

/* ------------------------------------------------------------ records, attributes */

IGES_OUT_RECORD *iges_new_record(void)
{
    void *mem = K_CALLOC(1, sizeof(IGES_OUT_RECORD), "iges output record");
    if (mem == NULL) return NULL;
    IGES_OUT_RECORD *r = new (mem) IGES_OUT_RECORD();
    r->element.type = KELEM_EMPTY;
    r->kind = IGES_REC_ELEMENT;
    r->dim_kind = 0;
    r->member_count = 1;
    r->next = NULL;
    r->paras = NULL;
    r->paras_index = 0;
    r->placements = NULL;
    if (st.tail) st.tail->next = r;
    else st.head = r;
    st.tail = r;
    st.pending++;
    return r;
}

void iges_set_attributes(IGES_ATTRIB_BLOCK *attr, const IGES_LEVEL_LIST *levels,
                         const IGES_ATTR_SOURCE *src)
{
    const IGES_PRESCAN *ps = iges_prescan_state();
    const IGES_DE *de = src ? src->de : NULL;
    uint8_t font = 0;
    if (de) {
        switch (de->line_font) {
        case 2: font = 1; break;
        case 5: font = 2; break;
        case 4: font = 3; break;
        default: font = 0; break;
        }
    }
    attr->word[1] = font;
    attr->word[2] = 0;
    attr->word[3] = 1;
    attr->zero8 = 0;
    if (ps->palette_mode && src && src->palette_number > 0) {
        attr->colour = (uint8_t)src->palette_number;
    } else {
        attr->colour = iges_host_colour(de ? de->colour : 8);
    }
    attr->ff = 255;
    for (int i = 0; i < 4; i++) attr->zeros[i] = 0;
    memset(attr->layers, 0, sizeof attr->layers);
    if (src && src->drawing_layer >= 0 && src->drawing_layer < KIMP_LAYER_COUNT) {
        attr->layers[src->drawing_layer / 8] = (uint8_t)(1u << (src->drawing_layer % 8));
        return;
    }
    if (levels) iges_layer_bits(levels->levels, levels->count, attr->layers);
    else attr->layers[0] |= 0x80;
}

void iges_free_payload(int16_t cls, void *payload)
{
    if (payload == NULL) return;
    switch (cls) {
    case 2002: {
        IGES_BOUNDARY_PAYLOAD *b = (IGES_BOUNDARY_PAYLOAD *)payload;
        if (b->senses) K_FREE(b->senses, "iges boundary senses");
        break;
    }
    /* The library objects inside payloads go before their block. */
    case 2032: ((IGES_CONIC_DATA *)payload)->spline.~Spline(); break;
    case 2033: ((IGES_PATH_DATA *)payload)->element.~K_ELEMENT(); break;
    case 2004: matst_free(&((IGES_PSURFACE_DATA *)payload)->stack); break;
    case 2005: {
        IGES_CURVE_PIECE *c = ((IGES_SWEEP_DATA *)payload)->first;
        while (c) {
            IGES_CURVE_PIECE *n = c->next;
            if (c->kind == IGES_PIECE_SPLINE || c->kind == IGES_PIECE_CONIC) ((Spline *)(void *)c->u.spline)->~Spline();
            K_FREE(c, "iges curve piece");
            c = n;
        }
        break;
    }
    case 2006: {
        IGES_RULED_DATA *r = (IGES_RULED_DATA *)payload;
        iges_ruled_free_psplines(r);
        r->rail[0].~ElementList();
        r->rail[1].~ElementList();
        break;
    }
    default: break;
    }
    K_FREE(payload, "iges paras payload");
}

void iges_free_paras(K_PARAS *p)
{
    if (p == NULL) return;
    const int slot = k_paras_slot(p->class_id);
    if (slot >= 0) iges_free_payload(p->class_id, p->payload[slot]);
    K_FREE(p, "iges paras");
}

/* ------------------------------------------------------------ entry points */

KELM_EXTERN_C KELM_EXPORT short kelm_in_start_import(K_START_PARAMS *start, K_FILE_INFO *info)
{
    /* Whatever a previous import left behind goes first. */
    kelm_in_end_import();
    set_last_error_text(" ");
    if (start == NULL || info == NULL) return KIMP_FAILED;

    iges_prescan_reset(start->layer_names ? start->layer_names[0] : NULL, info->import_drawings);
    memset(&st.current_placement, 0, sizeof st.current_placement);
    st.current_placement.view_index = 0;
    st.current_placement.view_scale = 1.0;
    st.element_placements.count = 0;
    st.element_placements.list = NULL;
    info->element_placements = &st.element_placements;
    info->current_placement = &st.current_placement;
    st.start = start;
    st.info = info;

    memcpy(&kelmtoll, &start->tolerance, sizeof kelmtoll);
    iges_read_layer_map(start->host_dir);

    st.curve_on_surface = info->curve_on_surface;
    st.work_on_counter = 0;
    iges_convert_reset();

    kstrcpy(info->unit_name, u"MM");
    info->unit_factor = 0.001;
    info->entity_count = -1;
    info->text_a[0] = 0;
    info->text_b[0] = 0;

    st.paras_list.rewind();
    st.paras_index = -1;
    st.work_on_lists.rewind();

    if (!ie_message_load(start->message_dir, u"pemrok.mes")) {
        set_last_error_text("PEMROK.MES was not opened");
        return KIMP_FAILED;
    }
    st.catalogue = true;

    /* The log path is read up to its 255 units, whatever the host left
     * behind them. */
    const size_t report_units = sizeof info->report_path / sizeof info->report_path[0];
    kchar report[report_units];
    kstrncpy(report, info->report_path, report_units - 1);
    report[report_units - 1] = 0;
    if (iges_log_open(report) != 0) {
        char text[256];
        set_last_error_text(iges_message_text(IGES_MSG_NO_LOG, text, sizeof text));
        return KIMP_FAILED;
    }
    char path8[256];
    if (start->file_path == NULL || unicode_to_ascii(path8, start->file_path, sizeof path8) == 0)
        path8[0] = 0;
    iges_log_set_entity(-1, 0);
    iges_log(path8);
    iges_log_msg(IGES_MSG_LOG_HEAD1);
    iges_log_msg(IGES_MSG_LOG_HEAD2);

    if (start->file_path == NULL ||
        iges_scan_file(start->file_path, -1, NULL, info->unit_name) != 0) {
        iges_log_close();
        return KIMP_FAILED;
    }
    IGES_READER *rd = iges_reader_state();
    info->entity_count = rd->d_count - 1;
    info->importer_id = KIMP_ID_IGES;
    rd->unit_factor = rd->unit_mm / 1000.0;
    iges_reset_warnings();

    if (iges_scan_file(start->file_path, 1, NULL, NULL) != 0) return KIMP_FAILED;
    info->import_tolerance = rd->import_tolerance * rd->unit_factor;
    info->unit_factor = rd->unit_factor;
    iges_prescan_state()->unit_factor = rd->unit_factor;

    /* Delivery starts afresh. */
    free_pending();
    st.first_call = true;
    st.aggregate_depth = 0;
    st.members_left = 0;
    st.chain = false;
    free_dimension();
    st.palette_calls = 0;
    st.view_cursor = 0;
    st.level_cursor = 0;
    st.layer_position = -1;
    st.drawing_cursor = 0;

    iges_prescan();
    iges_merge_levels();
    st.started = true;
    return KIMP_READY;
}

KELM_EXTERN_C KELM_EXPORT short kelm_in_get_layer(kchar *name, short *visible)
{
    IGES_PRESCAN *ps = iges_prescan_state();
    char text[64];
    while (st.level_cursor < IGES_LEVEL_SLOTS) {
        const int32_t pos = st.level_cursor++;
        const int32_t level = ps->levels[pos].level;
        if (level == 0) continue;
        if (!iges_level_offered(level)) continue;
        snprintf(text, sizeof text, "%s%-3ld", "IGES_LAYER_", (long)(level == -1 ? 0 : level));
        ascii_to_unicode(name, text, 256);
        *visible = 1;
        st.layer_position = pos;
        return KIMP_READY;
    }
    st.layer_position = IGES_LEVEL_SLOTS;
    if (st.drawing_cursor < (int32_t)ps->drawings.next_free() - 1) {
        st.drawing_cursor++;
        snprintf(text, sizeof text, "%s%-3ld", "DRAWING_", (long)st.drawing_cursor);
        ascii_to_unicode(name, text, 256);
        *visible = 0;
        return KIMP_READY;
    }
    return KIMP_NONE_LEFT;
}

KELM_EXTERN_C KELM_EXPORT short kelm_in_set_layer_index(short index)
{
    IGES_PRESCAN *ps = iges_prescan_state();
    if (index < 0 || index >= KIMP_LAYER_COUNT) return KIMP_NONE_LEFT;
    if (st.layer_position >= 0 && st.layer_position < IGES_LEVEL_SLOTS) {
        ps->levels[st.layer_position].host_index = index;
    } else if (ps->drawings_given < st.drawing_cursor) {
        IGES_DRAWING *d;
        if (ps->drawings.getptr((unsigned long)ps->drawings_given + 1, &d)) {
            d->host_index = index;
            ps->drawings_given++;
        }
    }
    return KIMP_NONE_LEFT;
}

KELM_EXTERN_C KELM_EXPORT short kelm_in_get_palette_def(short *number, char *red, char *green,
                                                        char *blue)
{
    IGES_PRESCAN *ps = iges_prescan_state();
    ps->palette_mode = 1;
    const int32_t call = st.palette_calls;
    if (call < IGES_STANDARD_COLOURS) {
        *number = (short)(call + 1);
        *red = (char)iges_standard_colours[call][0];
        *green = (char)iges_standard_colours[call][1];
        *blue = (char)iges_standard_colours[call][2];
    } else if (call - IGES_STANDARD_COLOURS < ps->colour_count) {
        const IGES_COLOUR *c = &ps->colours[call - IGES_STANDARD_COLOURS];
        *number = (short)(call + 1);
        *red = (char)c->red;
        *green = (char)c->green;
        *blue = (char)c->blue;
    } else {
        return KIMP_NONE_LEFT;
    }
    st.palette_calls++;
    return KIMP_READY;
}

KELM_EXTERN_C KELM_EXPORT short kelm_in_get_view(K_CAMERA *camera, kchar *name)
{
    IGES_PRESCAN *ps = iges_prescan_state();
    if (st.view_cursor >= ps->camera_count) return KIMP_NONE_LEFT;
    *camera = ps->cameras[st.view_cursor];
    char text[64];
    snprintf(text, sizeof text, "%s%-3ld", "IGES_VIEW_", (long)st.view_cursor);
    ascii_to_unicode(name, text, 256);
    st.view_cursor++;
    return KIMP_READY;
}

/* A loop over the delivery steps (kStepAgain: the next round); the first
 * step that has a result for the host ends the call. */
KELM_EXTERN_C KELM_EXPORT short kelm_in_get_element(K_ELEMENT_ATTRIB *attrib, K_ELEMENT *element)
{
    if (!st.started) return IMP_ERROR;
    if (st.first_call) {
        st.first_call = false;
        st.last_de = iges_reader_state()->d_count - 1;
        st.de_cursor = -1;
        st.chain = false;
        release_texts();
        st.free_texts = false;
    }
    for (;;) {
        /* 1: the texts of a dimension or aggregate that has ended. */
        if (st.free_texts) {
            st.free_texts = false;
            release_texts();
        }
        if (st.delivering) return deliver_dimension_member(attrib, element);
        short k;
        if (st.current == NULL) {
            k = read_next_entity();
        } else {
            IGES_OUT_RECORD *r = st.current;
            if (st.in_dim) k = dimension_record(r, attrib);
            else if (r->kind == IGES_REC_END) k = aggregate_end();
            else k = pending_record(r, attrib, element);
        }
        if (k != kStepAgain) return k;
    }
}

KELM_EXTERN_C KELM_EXPORT void kelm_in_get_dim_header(void *destination)
{
    if (destination) memcpy(destination, &st.dim_header, sizeof st.dim_header);
}

KELM_EXTERN_C KELM_EXPORT void kelm_in_get_sym_header(void *destination)
{
    (void)destination;
}

KELM_EXTERN_C KELM_EXPORT K_PARAS *kelm_in_get_paras_fun(void)
{
    K_PARAS *p = st.pending_paras;
    if (p == NULL) return NULL;
    current_reference(&p->ref_id1, &p->ref_id2);
    iges_paras_current_placement(&st.current_placement, &st.element_placements);
    char text[256];
    set_last_error_text(iges_message_text(IGES_MSG_PARAS, text, sizeof text));
    return p;
}

KELM_EXTERN_C KELM_EXPORT void kelm_in_get_work_on(void)
{
    K_PARAS *p = st.pending_paras;
    if (p == NULL) return;
    st.pending_paras = NULL;
    /* The ids go to the boundary being collected; without one open (a plain
     * surface or solid) there is nothing to collect them into. */
    K_WORK_ON *w = st.open_work_on;
    if (w && p->ids && p->id_count > 0) {
        for (int32_t i = 0; i < p->id_count; i++) {
            if (w->count >= w->capacity) {
                const int32_t cap = w->capacity + IGES_WORK_ON_GROWTH;
                int32_t *n = (int32_t *)K_CALLOC((unsigned)cap, sizeof(int32_t), "iges work-on ids");
                if (n == NULL) break;
                if (w->ids) {
                    memcpy(n, w->ids, (size_t)w->count * sizeof(int32_t));
                    K_FREE(w->ids, "iges work-on ids");
                }
                w->ids = n;
                w->capacity = cap;
            }
            w->ids[w->count++] = p->ids[i];
        }
    }
    switch (p->class_id) {
    case 2000: case 2004: case 2005: case 2006: case 2015: case 2026:
        if (p->host_id1 != 0) {
            ParasItem it = {p->de, p->host_id2, p->host_id1, 0};
            const unsigned long at = st.paras_list.next_free();
            if (st.paras_list.put(at, it)) st.paras_index = (int32_t)(at - 1);
        }
        break;
    default:
        break;
    }
    iges_free_paras(p);
}

KELM_EXTERN_C KELM_EXPORT void kelm_in_paras_message(char *text, int de, int type)
{
    char line[256];
    if (text == NULL) return;
    size_t n = strnlen(text, 255);
    memcpy(line, text, n);
    line[n] = 0;
    iges_log_set_entity(de, type);
    iges_log(line);
}

KELM_EXTERN_C KELM_EXPORT kchar *kelm_in_get_last_error(void)
{
    ascii_to_unicode(st.last_error, iges_last_error(), IGES_LAST_ERROR_MAX + 1);
    st.last_error[IGES_LAST_ERROR_MAX] = 0;
    return st.last_error;
}

KELM_EXTERN_C KELM_EXPORT char *kelm_in_get_version(void)
{
    static char version[] = "3.0";
    return version;
}

KELM_EXTERN_C KELM_EXPORT void kelm_in_end_import(void)
{
    iges_log_close();
    iges_close_file();
    if (st.catalogue) {
        ie_message_free();
        st.catalogue = false;
    }
    free_pending();
    free_dimension();
    release_texts();
    st.free_texts = false;
    for (int32_t i = 0; i < IGES_DIM_TEXTS; i++) st.dim_texts[i].element.type = KELEM_EMPTY;
    if (st.pending_paras) {
        /* Handed out but never taken over by the host. */
        iges_free_paras(st.pending_paras);
        st.pending_paras = NULL;
    }
    free_work_on(st.open_work_on);
    st.open_work_on = NULL;
    free_work_on_lists();
    st.paras_list.rewind();
    set_placements(NULL);
    iges_convert_reset();
    st.started = false;
    st.start = NULL;
    st.info = NULL;
}
