// symdump: prints a symbol file (".SYM") as text: the header, then one line
// per record with its attributes and geometry.  For tests and people.
//   symdump FILE.SYM
// Exit status: 0 when the file was read to its end, 1 when it could not be
// opened or a record could not be read, 2 for a wrong call.
#include <stdio.h>
#include <string.h>

#include "bits.h"
#include "symfile.h"

/* ASCII as it is, every other unit as \uXXXX, so the output is the same
 * on every terminal. */
static void print_wide(const kchar *w)
{
    // A missing string prints as (null) without quotes, which keeps it apart from an empty one,
    // shown as two quotes.
    if (w == NULL) {
        printf("(null)");
        return;
    }
    putchar('"');
    for (; *w; w++) {
        if (*w >= 0x20 && *w < 0x7f && *w != '"' && *w != '\\') putchar((int)*w);
        else printf("\\u%04x", (unsigned)*w);
    }
    putchar('"');
}

static void print_points(const List<K_POINT> *l)
{
    if (l == NULL) return;
    // List positions start at 1 and the loop stops before next_free: with next_free 4 it visits 1,
    // 2 and 3. A position for which get fails is left out of the output.
    for (unsigned long p = 1; p < l->next_free(); p++) {
        K_POINT pt;
        if (l->get(p, &pt)) printf(" (%.17g %.17g %.17g)", pt.x, pt.y, pt.z);
    }
}

static void print_doubles(const List<double> *l)
{
    if (l == NULL) return;
    for (unsigned long p = 1; p < l->next_free(); p++) {
        double d;
        if (l->get(p, &d)) printf(" %.17g", d);
    }
}

static void print_element(const SYM_ELEMENT &e)
{
    const unsigned char *g = (const unsigned char *)&e.geometry;
    const unsigned char *off = sym_geometry_offsets(e.type);
    uint32_t fixed = 0;
    sym_geometry_format(e.type, &fixed);
    // For a type with an offset table the geometry is a set of doubles: fixed is their size in
    // bytes, so 48 gives six values, and off[k] is the place of value k in the structure. memcpy
    // reads them without relying on alignment or on the declared type of the bytes. fixed starts
    // at 0, so nothing is read if sym_geometry_format leaves it alone.
    if (off) {
        printf(" geometry");
        for (uint32_t k = 0; k < fixed / 8; k++) {
            double d;
            memcpy(&d, g + off[k], 8);
            printf(" %.17g", d);
        }
    } else if (e.type == 14) {
        const K_TEXT &t = e.geometry.text;
        printf(" origin (%.17g %.17g %.17g) normal (%.17g %.17g %.17g) direction (%.17g %.17g %.17g)",
               t.origin.x, t.origin.y, t.origin.z, t.normal.x, t.normal.y, t.normal.z,
               t.direction.x, t.direction.y, t.direction.z);
        printf(" height %.17g width %.17g angles %.17g %.17g oblique %.17g gap %.17g factor %.17g",
               t.height, t.width, t.first_angle, t.second_angle, t.oblique_angle, t.char_gap,
               t.factor);
        printf(" font %d reserved %d justification %d %d flags %d %d text ", t.font, t.reserved,
               t.h_justification, t.v_justification, t.gen_flags, t.gen_extra);
        print_wide(t.text);
    } else if (e.type == 19) {
        printf(" spline %d %d control", e.spline.first, e.spline.second);
        print_points(e.spline.control_points);
        printf(" knots");
        print_doubles(e.spline.knots);
        printf(" weights");
        print_doubles(e.spline.weights);
    } else if (e.type == 20) {
        printf(" %s points", e.closed ? "closed" : "open");
        print_points(e.points);
    }
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: symdump FILE.SYM\n");
        return 2;
    }
    SYM_HEADER h;
    SYM_FILE s = {};
    short r = sym_open(argv[1], &h, &s, 0);
    if (r != SYM_OK) {
        fprintf(stderr, "symdump: %s: cannot read (%d)\n", argv[1], r);
        return 1;
    }
    printf("version %s\ncreated %ld\nmodified %ld\nauthor \"%s\"\nmodifier \"%s\"\ntitle \"%s\"\n",
           h.version, (long)h.created, (long)h.modified, h.author, h.modifier, h.title);
    printf("revision %d\nelements %ld\ncomment \"%s\"\n", h.revision, (long)h.element_count,
           h.comment);
    for (int k = 0; k < SYM_FREE_LINES; k++)
        if (h.free_lines[k]) {
            printf("line %d ", k + 1);
            print_wide(h.free_lines[k]);
            printf("\n");
        }
    printf("loaded %ld of %ld records\n", (long)s.element_count, (long)s.records_counted);

    int status = 0;
    SYM_RECORD rec;
    sym_rewind_records(&s);
    for (;;) {
        // The end is tested before anything is printed, as there is no record to describe then. A
        // failed read ends the walk with status 1, while an unknown type is only noted: the walk
        // goes on and the status does not change.
        r = sym_read_record(&s, &rec);
        if (r == SYM_END) break;
        printf("@%ld type %d length %ld", rec.offset, rec.type, (long)rec.length);
        if (r == SYM_FAILED || r == SYM_NO_MEMORY) {
            printf(" unreadable\n");
            status = 1;
            break;
        }
        if (r == SYM_UNKNOWN_TYPE) {
            printf(" skipped\n");
            continue;
        }
        if (r == SYM_REC_CLASS || r == SYM_REC_DATA) {
            const SYM_USERDATA *u = rec.user;
            if (r == SYM_REC_CLASS) {
                printf(" class %d ", u->class_number);
                // The name is closed at index 50, so print_wide stops even when class_name has no
                // final zero of its own. The copy takes its length from the source, so name must
                // never be smaller than class_name. The format is limited to 50 characters for the
                // same reason.
                kchar name[51];
                memcpy(name, u->class_name, sizeof u->class_name);
                name[50] = 0;
                print_wide(name);
                printf(" format \"%.50s\" size %ld\n", u->format, (long)u->data_size);
            } else {
                printf(" data %d %ld bytes", u->head_byte, (long)u->head_long);
                for (int32_t k = 0; k < u->data_size; k++) printf(" %02x", u->data[k]);
                printf("\n");
            }
            continue;
        }
        const SYM_ATTRIB &a = rec.attrib;
        printf(" id %u colour %u style %u marks %u %u flag %d layers", a.id, a.colour,
               a.line_style, a.marks_low, a.marks_high, rec.keep_flag);
        // The layer set is a string of 256 bits; the index of each set bit is printed, counted
        // from 0.
        for (unsigned long k = 0; k < 256; k++)
            if (get_string_bit(a.layers, k)) printf(" %lu", k);
        // A named record prints no geometry. For element type 0 the number of identifiers takes
        // the place of the geometry.
        if (r == SYM_REC_NAMED) printf(" named");
        else if (rec.element.type == 0) printf(" ids %ld", (long)rec.id_count);
        else print_element(rec.element);
        printf("\n");
    }
    sym_header_free(&h);
    sym_close(&s);
    return status;
}
