/* zq_model.cpp: the DXF writer toolkit's drawing model (zq_create_, zq_set_,
 * zq_free_, zq_register_ltype; declared in facet/dxf/zq_dxf.h): records with
 * their DXF defaults, the data area with its standard line types and the
 * line-type slots.  The writers are in zq_write.cpp, the shape-file reader
 * in zq_shape.cpp.
 *
 * A create routine that runs out of memory has printed the banner (through
 * the toolkit heap) and returns NULL after freeing what it had made. */
#include "zq_dxf.h"

#include <math.h>
#include <string.h>

/* ------------------------------------------------------------ helpers */

/* A block of the given size for routine, or NULL. */
template <typename T>
static T *zq_new(const char *routine)
{
    // The heap zero-fills the block and no constructor runs, so T has to be a plain record. The
    // create routines rely on the zeros: a pointer field they have not set yet is NULL and can go
    // through the free routines.
    return (T *)zq_heap_alloc(sizeof(T), routine);
}

/* Copies text into a fresh buffer; NULL for NULL. *ok goes 0 when the copy
 * failed for a non-NULL text. */
static char *zq_copy(const char *text, const char *routine, int *ok)
{
    // A NULL text is not a failure, so *ok stays as it was. *ok is only ever cleared here, so a
    // caller sets it to 1 once, makes several copies and tests it once at the end.
    if (text == NULL) return NULL;
    char *d = zq_heap_strdup(text, routine);
    if (d == NULL) *ok = 0;
    return d;
}

/* ------------------------------------------------------------ records */

ZQ_ENTITY *zq_create_entity(void)
{
    static const char *routine = "zq_create_entity";
    ZQ_ENTITY *e = zq_new<ZQ_ENTITY>(routine);
    if (e == NULL) return NULL;
    int ok = 1;
    e->layer = zq_copy("0", routine, &ok);
    e->linetype = zq_copy("BYLAYER", routine, &ok);
    // Tested after both copies. The free routine accepts the half-built record, because a copy
    // that failed left NULL in its field and type and data are still zero.
    if (!ok) {
        zq_free_entity(e);
        return NULL;
    }
    // The box starts inside out, minimum 1.7e200 and maximum -1.7e200. Growing it by plain
    // comparisons then takes both bounds from the first point: x = 5 is below the minimum and
    // above the maximum.
    for (int i = 0; i < 3; i++) {
        e->extents[0][i] = 1.7e200;
        e->extents[1][i] = -1.7e200;
    }
    e->colour = 256;
    e->extrusion[2] = 1.0;
    return e;
}

ZQ_3DFACE *zq_create_3dface(void) { return zq_new<ZQ_3DFACE>("zq_create_3dface"); }

ZQ_LAYER_TBL *zq_create_layer_tbl(void)
{
    static const char *routine = "zq_create_layer_tbl";
    ZQ_LAYER_TBL *t = zq_new<ZQ_LAYER_TBL>(routine);
    if (t == NULL) return NULL;
    int ok = 1;
    t->name = zq_copy("0", routine, &ok);
    t->linetype = zq_copy("CONTINUOUS", routine, &ok);
    t->colour = 7;
    if (!ok) {
        // The table's own free routine is used, so the name or line type that did get copied is
        // released together with the record.
        zq_free_table_entry(ZQ_TBL_LAYER, t);
        return NULL;
    }
    return t;
}

ZQ_LTYPE_TBL *zq_create_ltype_tbl(void)
{
    static const char *routine = "zq_create_ltype_tbl";
    ZQ_LTYPE_TBL *t = zq_new<ZQ_LTYPE_TBL>(routine);
    if (t == NULL) return NULL;
    int ok = 1;
    t->name = zq_copy("CONTINUOUS", routine, &ok);
    t->description = zq_copy("Solid Line", routine, &ok);
    // This record is made without an elements list, so elements stays NULL and count 0.
    // zq_free_ltype_tbl copes with that, because zq_free_xdata_list returns at once for NULL.
    t->flags = 64;
    t->alignment = 65;
    if (!ok) {
        zq_free_ltype_tbl(t);
        return NULL;
    }
    return t;
}

ZQ_STYLE_TBL *zq_create_style_tbl(void)
{
    static const char *routine = "zq_create_style_tbl";
    ZQ_STYLE_TBL *t = zq_new<ZQ_STYLE_TBL>(routine);
    if (t == NULL) return NULL;
    int ok = 1;
    t->name = zq_copy("STANDARD", routine, &ok);
    t->font = zq_copy("txt", routine, &ok);
    t->width = 1.0;
    t->last_height = 0.2;
    if (!ok) {
        // The bigfont field was never set and is still NULL here, so freeing it along with name
        // and font does nothing.
        zq_free_table_entry(ZQ_TBL_STYLE, t);
        return NULL;
    }
    return t;
}

ZQ_VPORT_TBL *zq_create_vport_tbl(void)
{
    static const char *routine = "zq_create_vport_tbl";
    ZQ_VPORT_TBL *t = zq_new<ZQ_VPORT_TBL>(routine);
    if (t == NULL) return NULL;
    int ok = 1;
    t->name = zq_copy("*ACTIVE", routine, &ok);
    // Checked before the numeric defaults are stored, since a failed record is dropped anyway.
    // Fields that are not assigned below keep the zero of the heap block.
    if (!ok) {
        zq_free_table_entry(ZQ_TBL_VPORT, t);
        return NULL;
    }
    t->upper_right[0] = t->upper_right[1] = 1.0;
    t->centre[0] = 6.243341;
    t->centre[1] = 4.5;
    t->snap[0] = t->snap[1] = 1.0;
    t->direction[2] = 1.0;
    t->height = 9.0;
    t->aspect = 1.387409;
    t->lens = 50.0;
    static const short modes[8] = {0, 100, 1, 1, 0, 0, 0, 0};
    // The copy takes its length from the local table of eight shorts, so the modes field of the
    // record must hold at least that many.
    memcpy(t->modes, modes, sizeof modes);
    return t;
}

ZQ_UCS_TBL *zq_create_ucs_tbl(void) { return zq_new<ZQ_UCS_TBL>("zq_create_ucs_tbl"); }
ZQ_APPID *zq_create_appid(void) { return zq_new<ZQ_APPID>("zq_create_appid"); }
ZQ_DIMSTYLE_TBL *zq_create_dimstyle_tbl(void)
{
    return zq_new<ZQ_DIMSTYLE_TBL>("zq_create_dimstyle_tbl");
}
ZQ_BLOCK_ENT *zq_create_block_ent(void) { return zq_new<ZQ_BLOCK_ENT>("zq_create_block_ent"); }
ZQ_HEADER *zq_create_header(void)
{
    ZQ_HEADER *h = zq_new<ZQ_HEADER>("zq_create_header");
    if (h == NULL) return NULL;
    // Minimum above maximum marks an empty drawing, as with the extents of a new entity: the first
    // point compared against these values replaces both.
    h->extmin[0] = h->extmin[1] = h->extmin[2] = 1e20;
    h->extmax[0] = h->extmax[1] = h->extmax[2] = -1e20;
    h->limmax[0] = 12.0;
    h->limmax[1] = 9.0;
    h->lunits = 2;
    h->luprec = 4;
    return h;
}
ZQ_RNUMBER *zq_create_rnumber(void) { return zq_new<ZQ_RNUMBER>("zq_create_rnumber"); }

static size_t zq_type_record_size(short type)
{
    // Keep this switch in step with zq_free_type_record, which casts the data by the same type
    // code. TRACE and SOLID share one record, and so do ATTDEF and ATTRIB. A code not listed gives
    // 0, which zq_create_type_record takes as "no record".
    switch (type) {
    case ZQ_ENT_POINT: return sizeof(ZQ_POINT_ENT);
    case ZQ_ENT_LINE: return sizeof(ZQ_LINE_ENT);
    case ZQ_ENT_CIRCLE: return sizeof(ZQ_CIRCLE_ENT);
    case ZQ_ENT_ARC: return sizeof(ZQ_ARC_ENT);
    case ZQ_ENT_TRACE:
    case ZQ_ENT_SOLID: return sizeof(ZQ_TRACE_ENT);
    case ZQ_ENT_TEXT: return sizeof(ZQ_TEXT_ENT);
    case ZQ_ENT_SHAPE: return sizeof(ZQ_SHAPE_ENT);
    case ZQ_ENT_ATTDEF:
    case ZQ_ENT_ATTRIB: return sizeof(ZQ_ATTDEF_ENT);
    case ZQ_ENT_POLYLINE: return sizeof(ZQ_POLYLINE_ENT);
    case ZQ_ENT_VERTEX: return sizeof(ZQ_VERTEX_ENT);
    case ZQ_ENT_3DFACE: return sizeof(ZQ_3DFACE);
    case ZQ_ENT_DIMENSION: return sizeof(ZQ_DIMENSION_ENT);
    case ZQ_ENT_INSERT: return sizeof(ZQ_INSERT_ENT);
    default: return 0;
    }
}

void *zq_create_type_record(short type)
{
    size_t n = zq_type_record_size(type);
    // NULL has two meanings here: an unknown type, which prints nothing, or a failed allocation,
    // for which the heap has printed the banner.
    return n ? zq_heap_alloc(n, "zq_create_type_record") : NULL;
}

char *zq_create_char_array(unsigned short n)
{
    // Room for n characters and the terminator, all zero, so the buffer starts as an empty string.
    // The sum is made in size_t: n = 65535 asks for 65536 bytes.
    return (char *)zq_heap_alloc((size_t)n + 1, "zq_create_char_array");
}

size_t zq_shape_type_size(short code)
{
    static const unsigned char sizes[17] = {70, 4, 2, 2, 1, 1, 2, 0, 2, 3, 0, 1, 0, 7, 3, 1, 16};
    // Both ends of the range are checked because code is signed. A result of 0 stands for a code
    // outside 0 to 16 as well as for a code whose table entry is 0, such as 7.
    return (code >= 0 && code <= 16) ? sizes[code] : 0;
}

void *zq_create_shape_type(short code)
{
    size_t n = zq_shape_type_size(code);
    // A size of 0 must not reach the heap, which would turn it into a valid 1-byte block. Such
    // codes give NULL without a banner.
    return n ? zq_heap_alloc(n, "zq_create_shape_type") : NULL;
}

/* ------------------------------------------------------------ setters */

short zq_set_string(char **field, const char *text)
{
    // NULL and the empty text both clear the field: copy stays NULL, the old text is freed and the
    // result is 0.
    char *copy = NULL;
    if (text != NULL && text[0] != '\0') {
        copy = zq_heap_strdup(text, "zq_set_string");
        if (copy == NULL) return 1;
    }
    // The old text is freed only after the copy exists. A failed copy therefore leaves the field
    // unchanged, and text may point into the very string being replaced.
    zq_heap_free(*field);
    *field = copy;
    return 0;
}

short zq_set_layer_tbl(const char *name, short flags, short colour, const char *linetype,
                       ZQ_LAYER_TBL *entry)
{
    if (entry == NULL) return 1;
    static const char *routine = "zq_set_layer_tbl";
    int ok = 1;
    // An empty name or line type is stored as NULL, not as an empty string, and does not count as
    // a failure.
    char *n = (name && name[0]) ? zq_copy(name, routine, &ok) : NULL;
    char *l = (linetype && linetype[0]) ? zq_copy(linetype, routine, &ok) : NULL;
    // Nothing in entry has been touched yet, so after a failure it still holds its old values. One
    // of the two copies may have succeeded, hence both are freed.
    if (!ok) {
        zq_heap_free(n);
        zq_heap_free(l);
        return 1;
    }
    // Freed after the copies were made, so a caller may pass the entry's own name or linetype back
    // in, for example to change just the colour.
    zq_heap_free(entry->name);
    zq_heap_free(entry->linetype);
    entry->name = n;
    entry->linetype = l;
    entry->flags = flags;
    entry->colour = colour;
    return 0;
}

void zq_set_3dface(const double p1[3], const double p2[3], const double p3[3],
                   const double p4[3], short flags, ZQ_3DFACE *face)
{
    if (face == NULL) return;
    // The size is taken from the corner in the record, three doubles. Inside this function p1 to
    // p4 are plain pointers, and sizeof p1 would give the size of a pointer. Each must point at
    // three readable doubles.
    memcpy(face->corners[0], p1, sizeof face->corners[0]);
    memcpy(face->corners[1], p2, sizeof face->corners[1]);
    memcpy(face->corners[2], p3, sizeof face->corners[2]);
    memcpy(face->corners[3], p4, sizeof face->corners[3]);
    face->flags = flags;
}

void zq_set_point(double x, double y, double z, double p[3])
{
    p[0] = x;
    p[1] = y;
    p[2] = z;
}

void zq_set_point2d(double x, double y, double p[2])
{
    p[0] = x;
    p[1] = y;
}

void zq_set_point_pair(const double a[3], const double b[3], double pair[2][3])
{
    // pair is a pointer to rows of three doubles, so sizeof pair[0] is the size of a full row. As
    // memcpy is used, a and b must not partly overlap the rows they are written to.
    memcpy(pair[0], a, sizeof pair[0]);
    memcpy(pair[1], b, sizeof pair[1]);
}

void zq_set_extents(const double min[3], const double max[3], ZQ_ENTITY *entity)
{
    if (entity != NULL) zq_set_point_pair(min, max, entity->extents);
}

short zq_get_entity_type(const ZQ_ENTITY *entity) { return entity ? entity->type : 0; }
void *zq_get_entity_data(const ZQ_ENTITY *entity) { return entity ? entity->data : NULL; }

/* ------------------------------------------------------------ freeing */

void zq_free_xdata_list(LL_LIST *list)
{
    // Also used for the elements of a line type and for shape lists. It frees each item as one
    // block, so it suits only items that own no further memory.
    if (list == NULL) return;
    while (ll_get_list_count(list) > 0) zq_heap_free(ll_remove_list_item(list, 0, 0));
    ll_free_list(list);
}

void zq_free_entity_list(LL_LIST *list)
{
    // Takes part in a recursion: zq_free_entity calls zq_free_type_record, which comes back here
    // for the vertices of a POLYLINE and the attribs of an INSERT.
    if (list == NULL) return;
    while (ll_get_list_count(list) > 0) zq_free_entity((ZQ_ENTITY *)ll_remove_list_item(list, 0, 0));
    ll_free_list(list);
}

void zq_free_type_record(short type, void *data)
{
    if (data == NULL) return;
    // The type decides how data is cast, so it must be the one the record was created for. The
    // cases free what the record owns; the record itself goes after the switch.
    switch (type) {
    case ZQ_ENT_TEXT: {
        ZQ_TEXT_ENT *t = (ZQ_TEXT_ENT *)data;
        zq_heap_free(t->text);
        zq_heap_free(t->style);
        break;
    }
    case ZQ_ENT_SHAPE:
        zq_heap_free(((ZQ_SHAPE_ENT *)data)->name);
        break;
    case ZQ_ENT_ATTDEF:
    case ZQ_ENT_ATTRIB: {
        ZQ_ATTDEF_ENT *a = (ZQ_ATTDEF_ENT *)data;
        zq_heap_free(a->value);
        zq_heap_free(a->prompt);
        zq_heap_free(a->tag);
        zq_heap_free(a->style);
        break;
    }
    case ZQ_ENT_POLYLINE:
        // The vertices are entities in their own right, each with its own layer, line type and
        // data, so they go through the entity list routine. A NULL list is accepted.
        zq_free_entity_list(((ZQ_POLYLINE_ENT *)data)->vertices);
        break;
    case ZQ_ENT_DIMENSION: {
        ZQ_DIMENSION_ENT *d = (ZQ_DIMENSION_ENT *)data;
        zq_heap_free(d->block);
        zq_heap_free(d->style);
        zq_heap_free(d->text);
        break;
    }
    case ZQ_ENT_INSERT: {
        ZQ_INSERT_ENT *in = (ZQ_INSERT_ENT *)data;
        zq_heap_free(in->block);
        zq_free_entity_list(in->attribs);
        break;
    }
    default: /* POINT .. SOLID, VERTEX, 3DFACE, 16, 26 and unknown: plain */
        break;
    }
    zq_heap_free(data);
}

void zq_free_entity(ZQ_ENTITY *entity)
{
    if (entity == NULL) return;
    // Must come before the entity is freed, as it needs both its type and its data. An entity
    // without data passes NULL, which is ignored whatever the type.
    zq_free_type_record(entity->type, entity->data);
    zq_heap_free(entity->handle);
    zq_heap_free(entity->layer);
    zq_heap_free(entity->linetype);
    zq_free_xdata_list(entity->xdata);
    zq_heap_free(entity);
}

void zq_free_ltype_tbl(ZQ_LTYPE_TBL *ltype)
{
    if (ltype == NULL) return;
    zq_free_xdata_list(ltype->elements);
    zq_heap_free(ltype->name);
    zq_heap_free(ltype->description);
    zq_heap_free(ltype);
}

void zq_free_block_ent(ZQ_BLOCK_ENT *block)
{
    if (block == NULL) return;
    zq_heap_free(block->xref);
    zq_heap_free(block->name);
    zq_heap_free(block->description);
    zq_heap_free(block->layer);
    zq_free_entity_list(block->entities);
    zq_heap_free(block);
}

void zq_free_table_entry(int32_t code, void *entry)
{
    if (entry == NULL) return;
    // Cases that end in break free only the members and leave the entry to the call after the
    // switch. LTYPE and BLOCK have routines that free the entry too, so they return; a break there
    // would free it twice.
    switch (code) {
    case ZQ_TBL_LAYER: {
        ZQ_LAYER_TBL *t = (ZQ_LAYER_TBL *)entry;
        zq_heap_free(t->name);
        zq_heap_free(t->linetype);
        break;
    }
    case ZQ_TBL_LTYPE:
        zq_free_ltype_tbl((ZQ_LTYPE_TBL *)entry);
        return;
    case ZQ_TBL_STYLE: {
        ZQ_STYLE_TBL *t = (ZQ_STYLE_TBL *)entry;
        zq_heap_free(t->name);
        zq_heap_free(t->font);
        zq_heap_free(t->bigfont);
        break;
    }
    case ZQ_TBL_VPORT:
        zq_heap_free(((ZQ_VPORT_TBL *)entry)->name);
        break;
    case ZQ_TBL_UCS:
        zq_heap_free(((ZQ_UCS_TBL *)entry)->name);
        break;
    case ZQ_TBL_APPID:
        zq_heap_free(((ZQ_APPID *)entry)->name);
        break;
    case ZQ_TBL_DIMSTYLE: {
        ZQ_DIMSTYLE_TBL *t = (ZQ_DIMSTYLE_TBL *)entry;
        zq_heap_free(t->name);
        for (int i = 0; i < 5; i++) zq_heap_free(t->blocks[i]);
        break;
    }
    case ZQ_TBL_BLOCK:
        zq_free_block_ent((ZQ_BLOCK_ENT *)entry);
        return;
    default: /* an unrecognised code: the data is freed as a plain block */
        break;
    }
    zq_heap_free(entry);
}

void zq_free_table_list(LL_LIST *list)
{
    if (list == NULL) return;
    while (ll_get_list_count(list) > 0) {
        ll_seek_list(list, 0);
        // The code is stored with the list item, not in the record, so it has to be read before
        // the item is removed. Reading it for each item also lets one list hold entries of
        // different kinds.
        int32_t code = ll_get_item_type(list);
        zq_free_table_entry(code, ll_remove_list_item(list, 0, 0));
    }
    ll_free_list(list);
}

void zq_free_block_list(LL_LIST *list)
{
    if (list == NULL) return;
    while (ll_get_list_count(list) > 0)
        zq_free_block_ent((ZQ_BLOCK_ENT *)ll_remove_list_item(list, 0, 0));
    ll_free_list(list);
}

void zq_free_header(ZQ_HEADER *header) { zq_heap_free(header); }

void zq_free_shape_list(LL_LIST *list) { zq_free_xdata_list(list); }

void zq_free_shapes(ZQ_DRAWING_STATE *state)
{
    if (state == NULL) return;
    for (int i = 0; i < ZQ_SHAPE_SLOTS; i++) {
        zq_free_shape_list(state->shapes[i]);
        // Cleared so that a second call finds nothing to free. zq_free_data_area depends on this:
        // it calls this function directly and again through zq_free_drawing_state.
        state->shapes[i] = NULL;
        zq_heap_free(state->shape_names[i]);
        state->shape_names[i] = NULL;
    }
}

void zq_free_drawing_state(ZQ_DRAWING_STATE *state)
{
    if (state == NULL) return;
    zq_free_shapes(state);
    /* The slots point at line types that the LTYPE list owns. */
    zq_heap_free(state->ltype_slots);
    zq_heap_free(state);
}

void zq_free_data_area(ZQ_DATA_AREA *area)
{
    if (area == NULL) return;
    // A data area that was only partly built may arrive here from zq_create_data_area. Header,
    // state and lists may each be NULL, and the routines called below accept that.
    zq_free_shapes(area->state);
    zq_free_header(area->header);
    LL_LIST *tables[8] = {area->appid, area->dimstyle, area->style, area->ltype,
                          area->layer, area->view, area->ucs, area->vport};
    // The LTYPE list frees the line types themselves. The state still holds slots pointing at them
    // afterwards, but freeing the state releases only the slot array and never follows its
    // pointers.
    for (LL_LIST *t : tables) zq_free_table_list(t);
    zq_free_block_list(area->block);
    zq_free_entity_list(area->entity);
    zq_free_drawing_state(area->state);
    zq_heap_free(area);
}

/* ------------------------------------------------------------ line types */

/* Grows the slot table by one; returns the new slot's index (0-based) or -1. */
static int zq_append_slot(ZQ_DRAWING_STATE *st)
{
    // The count is handed out as a short, so it stops at 32767: with 32766 slots one more is
    // allowed, with 32767 the call fails.
    if (st->ltype_slot_count == UINT16_MAX || st->ltype_slot_count >= INT16_MAX) return -1;
    size_t n = (size_t)st->ltype_slot_count + 1;
    ZQ_LTYPE_TBL **slots =
        (ZQ_LTYPE_TBL **)zq_heap_alloc(n * sizeof *slots, "zq_register_ltype");
    // The old array is still in place at this point, so a failure leaves the table as it was.
    if (slots == NULL) return -1;
    if (st->ltype_slot_count)
        memcpy(slots, st->ltype_slots, st->ltype_slot_count * sizeof *slots);
    zq_heap_free(st->ltype_slots);
    st->ltype_slots = slots;
    // Returns the old count, which is the index of the new slot, and then raises it. With 3 slots
    // it returns 3 and leaves a count of 4. The new slot is NULL until the caller fills it.
    return st->ltype_slot_count++;
}

short zq_unregister_ltype(ZQ_DATA_AREA *area, short index)
{
    if (area == NULL || area->state == NULL) return 1;
    ZQ_DRAWING_STATE *st = area->state;
    // Callers count slots from 1, the array from 0: index 1 is ltype_slots[0].
    if (index < 1 || index > st->ltype_slot_count) return 1;
    ZQ_LTYPE_TBL *lt = st->ltype_slots[index - 1];
    if (lt == NULL) return 1;

    /* Remove the list entry of the same name: the slot's own record when the
     * list holds it (a namesake earlier in the list may belong to another
     * slot); otherwise the first entry of that name, which goes too. */
    LL_LIST *list = area->ltype;
    // Pass 0 looks for the record itself, pass 1 for its name. The second pass runs only when the
    // first found nothing.
    for (int pass = 0; pass < 2 && list != NULL && ll_get_list_count(list) > 0; pass++) {
        ll_seek_list(list, 0);
        bool found = false;
        for (uint32_t i = 0, n = ll_get_list_count(list); i < n; i++) {
            ZQ_LTYPE_TBL *e = (ZQ_LTYPE_TBL *)ll_get_list_item(list);
            if (pass == 0 ? e == lt
                          : (e && e->name && lt->name && strcmp(e->name, lt->name) == 0)) {
                ll_remove_list_item(list, 4, 0);
                // When the entry is the slot's own record it is only taken off the list here; it
                // is freed once, after the loop, because pass 1 still reads its name.
                if (e != lt) zq_free_ltype_tbl(e);
                found = true;
                break;
            }
            ll_seek_list(list, 2);
        }
        if (found) break;
    }
    zq_free_ltype_tbl(lt);
    // The slot is emptied but not removed, so the numbers of the other line types stay valid. A
    // second call with this index returns 1.
    st->ltype_slots[index - 1] = NULL;
    return 0;
}

short zq_register_ltype(ZQ_DATA_AREA *area, short mode, short index, ZQ_LTYPE_TBL *ltype)
{
    if (area == NULL || area->state == NULL || area->ltype == NULL) return -1;
    ZQ_DRAWING_STATE *st = area->state;
    // Mode 0 appends a line type, mode 1 replaces the one at index, mode 2 clears that slot. On
    // success the LTYPE list owns ltype; on -1 it was not added and still belongs to the caller,
    // as zq_add_ltype expects.
    switch (mode) {
    case 0: {
        if (ltype == NULL) return -1;
        int slot = zq_append_slot(st);
        if (slot < 0) return -1;
        if (!ll_add_list_item(area->ltype, LL_LAST, ltype, ZQ_TBL_LTYPE)) {
            // Takes back the slot just appended. The array stays one longer than the count, which
            // does no harm: the next append copies only the counted slots into a new array.
            st->ltype_slot_count--;
            return -1;
        }
        st->ltype_slots[slot] = ltype;
        // The new count doubles as the 1-based number of the slot just filled: the first line type
        // registered gets 1.
        return (short)st->ltype_slot_count;
    }
    case 1:
    case 2:
        if (index < 1 || index > st->ltype_slot_count) return -1;
        if (mode == 1) {
            if (ltype == NULL) return -1;
            // The new record is added before the old one is removed, so if the list cannot take it
            // the slot keeps its old line type.
            if (!ll_add_list_item(area->ltype, LL_LAST, ltype, ZQ_TBL_LTYPE)) return -1;
        }
        // The result is ignored on purpose of reuse: a slot that is already empty reports 1, yet
        // mode 1 may still fill it and mode 2 has nothing left to do.
        zq_unregister_ltype(area, index);
        st->ltype_slots[index - 1] = (mode == 1) ? ltype : NULL;
        return index;
    default:
        return -1;
    }
}

short zq_add_ltype(ZQ_DATA_AREA *area, const char *name, const char *description,
                   const double *lengths, short n)
{
    static const char *routine = "zq_add_ltype";
    // lengths may be NULL only when n is 0, which gives a line type with an empty element list.
    if (area == NULL || n < 0 || (n > 0 && lengths == NULL)) return -1;
    ZQ_LTYPE_TBL *lt = zq_new<ZQ_LTYPE_TBL>(routine);
    if (lt == NULL) return -1;
    char cut[11];
    int ok = 1;
    // Eleven bytes hold ten characters and the terminator, so longer names and descriptions are
    // cut: "LONGDASHDOT" becomes "LONGDASHDO". A NULL name is stored as an empty string, whereas a
    // NULL description stays NULL.
    snprintf(cut, sizeof cut, "%s", name ? name : "");
    lt->name = zq_copy(cut, routine, &ok);
    if (description) {
        snprintf(cut, sizeof cut, "%s", description);
        lt->description = zq_copy(cut, routine, &ok);
    }
    lt->alignment = 65;
    lt->count = n;
    lt->elements = ok ? ll_create_list() : NULL;
    if (lt->elements == NULL) ok = 0;
    for (short i = 0; ok && i < n; i++) {
        ZQ_RNUMBER *r = zq_create_rnumber();
        // If the list does not take r, nobody else owns it and it is freed here. Items added
        // earlier go with lt through zq_free_ltype_tbl.
        if (r == NULL || !ll_add_list_item(lt->elements, LL_LAST, r, ZQ_ITEM_RNUMBER)) {
            zq_heap_free(r);
            ok = 0;
            break;
        }
        r->value = lengths[i];
        // Gaps are negative, so absolute values are summed to get the length of one repeat. For
        // DASHDOT that is 0.5 + 0.25 + 0 + 0.25 = 1.0.
        lt->total += fabs(lengths[i]);
    }
    short count = ok ? zq_register_ltype(area, 0, 0, lt) : (short)-1;
    // Covers a failed copy, a failed element and a failed registration alike. In each case no list
    // or slot refers to lt, so it can be freed as a whole.
    if (count < 0) zq_free_ltype_tbl(lt);
    return count;
}

/* ------------------------------------------------------------ data area */

static const struct {
    // Both texts pass through zq_add_ltype, which keeps ten characters, so longer ones added here
    // would be cut.
    const char *name, *description;
    // The number of lengths in use. It cannot be found by looking for a zero, because 0 is a real
    // element in types such as DOT and BORDER.
    short n;
    double lengths[6];
} zq_standard_ltypes[] = {
    {"BORDER", "Border", 6, {0.5, -0.25, 0.5, -0.25, 0, -0.25}},
    {"BORDER2", "Border 2", 6, {0.25, -0.125, 0.25, -0.125, 0, -0.125}},
    {"CENTER", "Center", 4, {1.25, -0.25, 0.25, -0.25}},
    {"CENTER2", "Center 2", 4, {0.75, -0.125, 0.125, -0.125}},
    {"DASHDOT", "DashDot", 4, {0.5, -0.25, 0, -0.25}},
    {"DASHDOT2", "DashDot 2", 4, {0.25, -0.125, 0, -0.125}},
    {"DASHED", "Dashed", 2, {0.5, -0.25}},
    {"DASHED2", "Dashed 2", 2, {0.25, -0.125}},
    {"DOT", "Dot", 2, {0, -0.25}},
    {"DOT2", "Dot 2", 2, {0, -0.125}},
    {"HIDDEN", "Hidden", 2, {0.25, -0.125}},
    {"HIDDEN2", "Hidden 2", 2, {0.125, -0.0625}},
    {"PHANTOM", "Phantom", 6, {1.25, -0.25, 0.25, -0.25, 0.25, -0.25}},
    {"PHANTOM2", "Phantom 2", 6, {0.625, -0.125, 0.125, -0.125, 0.125, -0.125}},
};

ZQ_DATA_AREA *zq_create_data_area(void)
{
    static const char *routine = "zq_create_data_area";
    ZQ_DATA_AREA *a = zq_new<ZQ_DATA_AREA>(routine);
    if (a == NULL) return NULL;
    int ok = 1;
    a->header = zq_create_header();
    LL_LIST **lists[10] = {&a->appid, &a->dimstyle, &a->style, &a->ltype, &a->layer,
                           &a->view, &a->ucs, &a->vport, &a->block, &a->entity};
    // The loop goes on after a failure, so each list pointer is set either to a list or to NULL
    // before cleanup.
    for (LL_LIST **l : lists) {
        *l = ll_create_list();
        if (*l == NULL) ok = 0;
    }
    a->state = zq_new<ZQ_DRAWING_STATE>(routine);
    if (a->header == NULL || a->state == NULL) ok = 0;

    // Once ok is 0 nothing more is created: layer is NULL, the list call is skipped and the free
    // routine ignores the NULL. The viewport below works the same way.
    ZQ_LAYER_TBL *layer = ok ? zq_create_layer_tbl() : NULL;
    if (layer == NULL || !ll_add_list_item(a->layer, LL_LAST, layer, ZQ_TBL_LAYER)) {
        // Reached with a non-NULL layer only when the list refused it, so the list does not free
        // it a second time.
        zq_free_table_entry(ZQ_TBL_LAYER, layer);
        ok = 0;
    }
    ZQ_VPORT_TBL *vport = ok ? zq_create_vport_tbl() : NULL;
    if (vport == NULL || !ll_add_list_item(a->vport, LL_LAST, vport, ZQ_TBL_VPORT)) {
        zq_free_table_entry(ZQ_TBL_VPORT, vport);
        ok = 0;
    }
    if (ok) {
        a->state->area = a;
        // The state only borrows these two pointers; the layer and viewport lists own the records
        // and free them.
        a->state->current_layer = layer;
        a->state->current_vport = vport;
        vport->current = 1;
        ZQ_LTYPE_TBL *cont = zq_create_ltype_tbl();
        if (cont == NULL || zq_register_ltype(a, 0, 0, cont) < 0) {
            // A failed registration leaves cont with this function and takes its slot back, so
            // freeing it here leaves no slot pointing at it.
            zq_free_ltype_tbl(cont);
            ok = 0;
        }
    }
    // CONTINUOUS already has slot 1, so the table's entries follow in order: BORDER gets 2 and
    // PHANTOM2, the fourteenth, gets 15. Reordering the table changes these numbers.
    for (size_t i = 0; ok && i < sizeof zq_standard_ltypes / sizeof zq_standard_ltypes[0]; i++) {
        if (zq_add_ltype(a, zq_standard_ltypes[i].name, zq_standard_ltypes[i].description,
                         zq_standard_ltypes[i].lengths, zq_standard_ltypes[i].n) < 0)
            ok = 0;
    }
    if (!ok) {
        zq_free_data_area(a);
        return NULL;
    }
    return a;
}
