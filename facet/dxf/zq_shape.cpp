/* zq_shape.cpp: the DXF writer toolkit's shape-file reader
 * (zq_read_shape_file; declared in facet/dxf/zq_dxf.h).  A shape file is a
 * sequence of 72-byte records: a signed 16-bit little-endian record type at
 * byte 0, the record's data from byte 2.  Nothing in the facet output calls
 * it; it fills the shape slots of a drawing state.
 *
 * The file is not trusted: shape numbers are checked against the slots,
 * names are bounded, and records before the first shape are skipped. */
#include "zq_dxf.h"

#include <string.h>

enum { ZQ_SHAPE_RECORD = 72, ZQ_SHAPE_NAME_MAX = 61 };

static int16_t zq_le16(const unsigned char *p) { return (int16_t)(p[0] | (p[1] << 8)); }

/* Appends element data of code to list; 1 done, 0 out of memory. */
static int zq_shape_append(LL_LIST *list, short code, const unsigned char *rec)
{
    size_t size = zq_shape_type_size(code);
    unsigned char *el = NULL;
    if (size) {
        el = (unsigned char *)zq_create_shape_type(code);
        if (el == NULL) return 0;
        switch (code) {
        case 1: memcpy(el, rec + 2, 4); break;                  /* bytes 2-5 */
        case 2: case 6: memcpy(el, rec + 2, 2); break;          /* bytes 2, 3 */
        case 4: case 5: case 11: el[0] = rec[2]; break;         /* byte 2 */
        case 13: memcpy(el, rec + 2, 7); break;                 /* byte 2, six from 3 */
        case 15: break;                                         /* no data */
        default: memcpy(el, rec + 2, size); break;              /* 3, 8, 9, 14 */
        }
    }
    if (!ll_add_list_item(list, LL_LAST, el, code)) {
        zq_heap_free(el);
        return 0;
    }
    return 1;
}

short zq_read_shape_file(const char *path, LL_LIST **lists, char **names, short mode)
{
    if (lists == NULL || names == NULL) return 1;
    FILE *f = zq_fopen_buffered(path, "rb");
    if (f == NULL) return 1;
    unsigned char rec[ZQ_SHAPE_RECORD];
    LL_LIST *current = NULL;
    short result = 0;
    while (result == 0 && fread(rec, 1, sizeof rec, f) == sizeof rec) {
        short type = zq_le16(rec);
        if (type < 0 || type > 15) continue;
        if (type == 0) {
            short n = zq_le16(rec + 2);
            current = NULL;
            if (n < 0 || n >= ZQ_SHAPE_SLOTS) continue;
            LL_LIST *list = ll_create_list();
            int16_t *head = (int16_t *)zq_create_shape_type(16);
            if (list == NULL || head == NULL || !ll_add_list_item(list, LL_LAST, head, 16)) {
                zq_heap_free(head);
                ll_free_list(list);
                result = 2;
                break;
            }
            head[0] = n;
            head[1] = 0;
            head[2] = zq_le16(rec + 66);
            head[3] = zq_le16(rec + 68);
            head[4] = zq_le16(rec + 70);
            zq_free_shape_list(lists[n]);
            lists[n] = current = list;

            char name[ZQ_SHAPE_NAME_MAX + 1];
            memcpy(name, rec + 4, ZQ_SHAPE_NAME_MAX);
            name[ZQ_SHAPE_NAME_MAX] = '\0';
            int lower = 0;
            for (const char *c = name; *c; c++)
                if (*c >= 'a' && *c <= 'z') lower = 1;
            if (mode == 1 && lower) continue;
            char *copy = zq_heap_strdup(name, "zq_read_shape_file");
            if (copy == NULL) {
                result = 2;
                break;
            }
            zq_heap_free(names[n]);
            names[n] = copy;
        } else if (current != NULL) {
            if (!zq_shape_append(current, type, rec)) result = 2;
        }
    }
    zq_fclose(f);
    return result;
}
