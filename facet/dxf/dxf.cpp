/* dxf.cpp: the facet output plug-in `lurvin`: the outri_* entry points
 * (declared in inc/outri.h) that write the host's facets as a DXF file of
 * 3DFACE entities through the DXF writer toolkit (facet/dxf/zq_dxf.h).
 *
 * The file: a HEADER with $LUNITS, the tables STYLE, LTYPE, LAYER (five
 * layers "LAY1" to "LAY5"), VPORT, VIEW, UCS, APPID and DIMSTYLE, an empty
 * BLOCKS section, then one 3DFACE per facet in ENTITIES.  A facet's layer
 * moves on to the next of the five whenever the host's layer set changes.
 *
 * Each facet is written as soon as it arrives and its record freed right
 * after: nothing reads it again, so memory stays flat however many facets
 * come.  All state is in one module record, reset by each start.
 *
 * A file is finished only when its last bytes reach the disk: when any
 * write, flush or the close fails (a full disk), the unfinished file is
 * removed, so a host never finds a cut DXF that looks complete.  The end
 * call has no result; the missing file is what tells the host. */
#include "outri.h"

#include <string.h>

#include "bits.h"
#include "klist.h"
#include "krecords.h"
#include "kplat_text.h"
#include "kwchar.h"
#include "zq_dxf.h"

enum { FACET_LAYERS = 5, FACET_NAME_BYTES = 512, FACET_PATH_BYTES = 255 };

static struct {
    FILE *stream;          /* NULL when no output is started */
    ZQ_DATA_AREA *area;    /* the drawing; NULL with the stream */
    int inch;              /* 1 inches, 0 millimetres */
    KLST layer_names;      /* positions 1 to 5: wide "LAY1" to "LAY5" */
    short previous_sum;    /* layer sum of the previous facet; 0 at start */
    short layer_number;    /* 1 to 5 */
    char layer_names8[FACET_LAYERS + 1][8]; /* the names as 8-bit text, by number */
    char path[FACET_PATH_BYTES]; /* the output file, for taking it away */
} outri;

static char outri_version[] = "2.0";

/* ------------------------------------------------------------ helpers */

/* A length in metres in the output unit. */
static double facet_scale(double v) { return outri.inch ? v / 0.0254 : v / 0.001; }

/* The invisible-edge flags of group 70 from the host's visible-edge bits. */
static short facet_edge_flags(unsigned char edges) { return (short)(15 - (edges & 15)); }

/* The layer number (1 to 5) of a facet with this layer set, and in *sum
 * its layer sum; the caller keeps both once the facet is written.  The
 * layer sum is the sum of the numbers of the set bits; a change of the sum
 * moves on to the next layer, wrapping from the fifth to the first; the
 * facet after one of sum 0 (and the first facet) goes to the first. */
static short facet_layer_name(const unsigned char layers[32], short *sum)
{
    unsigned short s = 0;
    for (unsigned long byte = 0; byte < 32; byte++) {
        if (layers[byte] == 0) continue; /* most sets hold a bit or two */
        for (unsigned long n = byte * 8; n < byte * 8 + 8; n++)
            if (get_string_bit(layers, n)) s = (unsigned short)(s + n);
    }
    *sum = (short)s;
    if (outri.previous_sum == 0) return 1;
    if (*sum == outri.previous_sum) return outri.layer_number;
    return outri.layer_number >= FACET_LAYERS ? (short)1 : (short)(outri.layer_number + 1);
}

/* Closes and frees whatever an output holds, without writing. */
static void outri_release(void)
{
    if (outri.stream != NULL) zq_dxf_close(outri.stream);
    zq_free_data_area(outri.area);
    if (outri.layer_names.next != 0) KLST_free(&outri.layer_names);
    memset(&outri, 0, sizeof outri);
}

/* Closes the stream and removes the unfinished file, then frees the rest.
 * Only a regular file is removed: a device the host named stays. */
static void outri_discard(void)
{
    if (outri.stream != NULL) {
        zq_dxf_close(outri.stream);
        outri.stream = NULL;
        if (kplat_is_regular_file(outri.path)) kplat_remove(outri.path);
    }
    outri_release();
}

/* Appends entry to list under code; 1 done, 0 out of memory (entry freed). */
static int outri_keep(LL_LIST *list, void *entry, int32_t code)
{
    if (entry != NULL && ll_add_list_item(list, LL_LAST, entry, code)) return 1;
    zq_free_table_entry(code, entry);
    return 0;
}

/* One table holding a single created entry of its kind: TABLE, 70, the
 * entry (kept in list and written), ENDTAB.  Returns the first nonzero
 * writer result, -1 when memory runs out. */
static short outri_table(short code, const char *count, LL_LIST *list, void *entry)
{
    FILE *f = outri.stream;
    short r = zq_write_table_start(f, code);
    if (r == 0) r = zq_write_group(f, 70, count);
    if (r != 0) {
        zq_free_table_entry(code, entry);
        return r;
    }
    if (entry != NULL || code != ZQ_TBL_VIEW) {
        if (!outri_keep(list, entry, code)) return -1;
        switch (code) {
        case ZQ_TBL_STYLE: r = zq_write_style_tbl(f, (ZQ_STYLE_TBL *)entry); break;
        case ZQ_TBL_LTYPE: r = zq_write_ltype_tbl(f, (ZQ_LTYPE_TBL *)entry); break;
        case ZQ_TBL_UCS: r = zq_write_ucs_tbl(f, (ZQ_UCS_TBL *)entry); break;
        case ZQ_TBL_APPID: r = zq_write_appid(f, (ZQ_APPID *)entry); break;
        case ZQ_TBL_DIMSTYLE: r = zq_write_dimstyle_tbl(f, (ZQ_DIMSTYLE_TBL *)entry); break;
        default: break;
        }
    }
    return r ? r : zq_write_endtab(f);
}

/* The LAYER table with "LAY1" to "LAY5"; the names go into the KLST. */
static short outri_layer_table(void)
{
    if (!KLST_initialize(&outri.layer_names, FACET_NAME_BYTES, FACET_LAYERS, FACET_LAYERS))
        return -1;
    FILE *f = outri.stream;
    short r = zq_write_table_start(f, ZQ_TBL_LAYER);
    if (r == 0) r = zq_write_group(f, 70, "5");
    for (int i = 1; r == 0 && i <= FACET_LAYERS; i++) {
        kchar wide[FACET_NAME_BYTES / sizeof(kchar)] = {u'L', u'A', u'Y', (kchar)(u'0' + i), 0};
        if (!KLST_put(&outri.layer_names, (unsigned long)i, wide)) return -1;
        char *name = outri.layer_names8[i];
        if (unicode_to_ascii(name, wide, sizeof outri.layer_names8[i]) == 0) return -1;
        ZQ_LAYER_TBL *layer = zq_create_layer_tbl();
        if (layer == NULL || zq_set_layer_tbl(name, 0, 1, "CONTINUOUS", layer) != 0) {
            zq_free_table_entry(ZQ_TBL_LAYER, layer);
            return -1;
        }
        if (!outri_keep(outri.area->layer, layer, ZQ_TBL_LAYER)) return -1;
        r = zq_write_layer_tbl(f, layer);
    }
    return r ? r : zq_write_endtab(f);
}

/* Everything before the first facet; the first nonzero result, -1 when
 * memory runs out. */
static short outri_write_start(void)
{
    FILE *f = outri.stream;
    ZQ_DATA_AREA *a = outri.area;
    short r = zq_write_section_header(f);
    if (r == 0) r = zq_write_group(f, 9, "$LUNITS");
    if (r == 0) r = zq_write_group(f, 70, outri.inch ? "3" : "2");
    if (r == 0) r = zq_write_endsec(f);
    if (r == 0) r = zq_write_section_tables(f);
    if (r == 0) r = outri_table(ZQ_TBL_STYLE, "0", a->style, zq_create_style_tbl());
    if (r == 0) r = outri_table(ZQ_TBL_LTYPE, "1", a->ltype, zq_create_ltype_tbl());
    if (r == 0) r = outri_layer_table();
    if (r == 0) r = zq_write_table_start(f, ZQ_TBL_VPORT);
    if (r == 0) r = zq_write_group(f, 70, "1");
    if (r == 0) r = zq_write_vport_tbl(f, a->state->current_vport);
    if (r == 0) r = zq_write_endtab(f);
    if (r == 0) r = outri_table(ZQ_TBL_VIEW, "0", a->view, NULL);
    if (r == 0) r = outri_table(ZQ_TBL_UCS, "0", a->ucs, zq_create_ucs_tbl());
    if (r == 0) r = outri_table(ZQ_TBL_APPID, "0", a->appid, zq_create_appid());
    if (r == 0) r = outri_table(ZQ_TBL_DIMSTYLE, "0", a->dimstyle, zq_create_dimstyle_tbl());
    if (r == 0) r = zq_write_endsec(f);
    if (r == 0) r = zq_write_section_blocks(f);
    if (r == 0) {
        ZQ_BLOCK_ENT *block = zq_create_block_ent();
        if (!outri_keep(a->block, block, ZQ_TBL_BLOCK)) return -1;
        r = zq_write_block_ent(f, block);
    }
    if (r == 0) r = zq_write_endsec(f);
    if (r == 0) r = zq_write_section_entities(f);
    return r;
}

/* ------------------------------------------------------------ entry points */

short outri_start_output(OUTRI_START *start)
{
    outri_release();
    if (start == NULL) return OUTRI_NO_STREAM;
    memcpy(&kelmtoll, &start->tolerance, sizeof kelmtoll);

    static const kchar mm[] = u"MILLIMETERS";
    outri.inch = memcmp(start->unit_name, mm, sizeof mm) != 0;

    if (start->path == NULL || unicode_to_ascii(outri.path, start->path, sizeof outri.path) == 0)
        return OUTRI_NO_STREAM;
    outri.stream = zq_dxf_open(outri.path, 1);
    if (outri.stream == NULL) return OUTRI_NO_STREAM;

    zq_set_real_format(5);
    outri.area = zq_create_data_area();
    short r = outri.area ? outri_write_start() : (short)-1;
    /* A file that cannot take its beginning (a full disk) is no output:
     * the host must not send its facets into it. */
    if (r == 0 && (fflush(outri.stream) != 0 || ferror(outri.stream))) r = -1;
    if (r < 0) {
        /* Out of memory or a refused write: no half-started output is left
         * behind. */
        outri_discard();
        return OUTRI_NO_STREAM;
    }
    return r;
}

short outri_send_mesh(OUTRI_FACET *facet, OUTRI_ATTRIB *attrib)
{
    if (outri.stream == NULL || outri.area == NULL || facet == NULL || attrib == NULL)
        return OUTRI_NO_STREAM;

    ZQ_ENTITY *e = zq_create_entity();
    ZQ_3DFACE *face = e ? zq_create_3dface() : NULL;
    if (face == NULL) {
        zq_free_entity(e);
        return OUTRI_NO_STREAM;
    }
    e->type = ZQ_ENT_3DFACE;
    e->data = face;
    e->colour = (short)(attrib->colour + 1);

    /* The names were converted to 8-bit text once, when the LAYER table
     * was written. */
    short sum = 0, number = facet_layer_name(attrib->layers, &sum);
    if (zq_set_string(&e->linetype, "CONTINUOUS") != 0 ||
        zq_set_string(&e->layer, outri.layer_names8[number]) != 0) {
        zq_free_entity(e);
        return OUTRI_NO_STREAM;
    }

    double p[4][3];
    for (int i = 0; i < 4; i++) {
        const OUTRI_VERTEX &v = facet->vertex[(i == 3 && facet->count != 4) ? 2 : i];
        zq_set_point(facet_scale(v.x), facet_scale(v.y), facet_scale(v.z), p[i]);
    }
    zq_set_3dface(p[0], p[1], p[2], p[3], facet_edge_flags(facet->edges), face);

    if (!ll_add_list_item(outri.area->entity, LL_LAST, e, ZQ_ENT_3DFACE)) {
        zq_free_entity(e);
        return OUTRI_NO_STREAM;
    }
    short r = zq_write_3dface(outri.stream, e);
    /* Once the stream has refused bytes (a full disk), what it holds is not
     * the file: the facet is not written. */
    if (r == 0 && ferror(outri.stream)) r = OUTRI_NO_STREAM;
    if (r == 0) {
        outri.previous_sum = sum;
        outri.layer_number = number;
    }
    /* Written: the record is not needed any more. */
    zq_free_entity((ZQ_ENTITY *)ll_remove_list_item(outri.area->entity, 1, 1));
    return r;
}

void outri_end_output(void)
{
    if (outri.stream == NULL) return;
    /* The stream's error flag stays set from the first refused write, so a
     * failure in the middle is seen here as well as one in these last
     * writes; the close writes the last buffered bytes and may fail too. */
    short r = zq_write_endsec(outri.stream);
    if (r == 0) r = zq_write_eof(outri.stream);
    bool done = r == 0 && fflush(outri.stream) == 0 && !ferror(outri.stream);
    FILE *stream = outri.stream;
    outri.stream = NULL;
    if (zq_dxf_close(stream) != 0) done = false;
    if (!done && kplat_is_regular_file(outri.path)) kplat_remove(outri.path);
    outri_release();
}

char *outri_get_version(void) { return outri_version; }
