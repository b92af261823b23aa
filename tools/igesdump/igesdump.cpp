/* igesdump.cpp: prints what the IGES reader (import/iges/iges_read.h) sees
 * in a file: the sections, the global parameters, the units and every
 * directory entry with its parameters.  For tests and people.
 *
 *   igesdump [-q] [-l LOG] [-m MESSAGE_DIR] FILE
 *     -q  entries without their parameters
 *     -l  write the import log to LOG
 *     -m  load the catalogue "pemrok.mes" from MESSAGE_DIR
 *
 * Exit status 0, or 1 when the file could not be read (the reason, the
 * reader's last log text, goes to standard error), 2 for a usage error. */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "iges_read.h"
#include "kmem.h"
#include "kwchar.h"
#include "msg.h"

static void print_value(double v, const char *text)
{
    if (v == IGES_NO_VALUE && text != NULL)
        printf(" %dH%s", (int)strlen(text), text);
    else
        printf(" %.17g", v);
}

static void print_params(const IGES_DE *e)
{
    size_t size = 64 * (size_t)(e->pd_lines > 0 ? e->pd_lines : 0) + 3;
    char *buf = (char *)K_CALLOC((unsigned int)size, 1, "igesdump pd");
    char *text = (char *)K_CALLOC((unsigned int)size, 1, "igesdump text");
    if (buf == NULL || text == NULL || iges_read_pd(e->sequence1, e->pd_lines, e->pd_pointer, buf, size) != 0) {
        printf("  params: unreadable (%s)\n", iges_last_error());
    } else {
        const char *cursor = buf;
        int count = 0;
        printf("  params:");
        for (;;) {
            double v[2];
            int r = iges_parse_params(&cursor, 1, v, text, size);
            if (r < 0) {
                printf(" ... unreadable (%s)", iges_last_error());
                break;
            }
            if (r == 0) break;
            print_value(v[0], text);
            ++count;
        }
        printf("\n  count %d\n", count);
    }
    if (buf) K_FREE(buf, "igesdump pd");
    if (text) K_FREE(text, "igesdump text");
}

int main(int argc, char **argv)
{
    bool params = true;
    const char *log = NULL, *mdir = NULL, *file = NULL;
    for (int i = 1; i < argc; ++i) {
        if (!strcmp(argv[i], "-q")) params = false;
        else if (!strcmp(argv[i], "-l") && i + 1 < argc) log = argv[++i];
        else if (!strcmp(argv[i], "-m") && i + 1 < argc) mdir = argv[++i];
        else if (argv[i][0] != '-' && file == NULL) file = argv[i];
        else file = NULL, i = argc;
    }
    if (file == NULL) {
        fprintf(stderr, "usage: igesdump [-q] [-l LOG] [-m MESSAGE_DIR] FILE\n");
        return 2;
    }
    kchar wpath[1024], wlog[1024], wdir[1024];
    if (ascii_to_unicode(wpath, file, 1024) == 0) {
        fprintf(stderr, "igesdump: path too long\n");
        return 2;
    }
    /* The catalogue "pemrok.mes" from -m, else from the program's own
     * folder (the build puts a copy there), so that errors read as text. */
    std::string own = argv[0];
    size_t slash = own.find_last_of("/\\");
    own = slash == std::string::npos ? std::string(".") : own.substr(0, slash);
    if (mdir == NULL) mdir = own.c_str();
    if (ascii_to_unicode(wdir, mdir, 1024) == 0 || ie_message_load(wdir, u"pemrok.mes") != 1)
        fprintf(stderr, "igesdump: no message catalogue pemrok.mes in %s: messages show their numbers\n", mdir);
    if (log != NULL && (ascii_to_unicode(wlog, log, 1024) == 0 || iges_log_open(wlog) != 0)) {
        fprintf(stderr, "igesdump: cannot open log %s\n", log);
        return 2;
    }
    kchar unit[256];
    ascii_to_unicode(unit, "MM", 256);
    double scale = 0;
    int status = 1;
    if (iges_scan_file(wpath, -1, &scale, unit) == 0 && iges_scan_file(wpath, 1, &scale, NULL) == 0) {
        const IGES_READER *r = iges_reader_state();
        char ulabel[256];
        unicode_to_ascii(ulabel, unit, sizeof ulabel);
        printf("file %s\n", file);
        printf("stride %d  S %d  G %d  D %d  P %d  offsets G %lld D %lld P %lld\n", (int)r->stride,
               (int)r->s_count, (int)r->g_count, (int)r->d_count, (int)r->p_count,
               (long long)r->g_offset, (long long)r->d_offset, (long long)r->p_offset);
        printf("delimiters %c %c\n", r->param_delim, r->record_delim);
        for (int k = 3; k <= 25; ++k) {
            printf("global %2d", k);
            print_value(r->global[k], r->global_text[k]);
            printf("\n");
        }
        printf("unit flag %d name '%s' mm %.17g label '%s'\n", (int)r->unit_flag,
               r->global_text[15] ? r->global_text[15] : "", r->unit_mm, ulabel);
        printf("same family %d  import tolerance %.17g\n", (int)r->same_family, r->import_tolerance);
        int entries = r->d_count / 2;
        printf("entries %d\n", entries);
        status = 0;
        for (int de = 1; de + 1 <= r->d_count; de += 2) {
            IGES_DE e;
            char raw1[81], raw2[81];
            if (iges_read_de(de, &e, raw1, raw2) != 0) {
                printf("DE %d unreadable (%s)\n", de, iges_last_error());
                status = 1;
                continue;
            }
            printf("DE %d type %d form %d pd %d lines %d structure %d font %d level %d view %d "
                   "matrix %d labeldisp %d status %08d weight %d colour %d label '%.8s' subscript %d\n",
                   de, (int)e.type, (int)e.form, (int)e.pd_pointer, (int)e.pd_lines,
                   (int)e.structure, (int)e.line_font, (int)e.level, (int)e.view, (int)e.matrix,
                   (int)e.label_display, (int)e.status, (int)e.line_weight, (int)e.colour,
                   raw2 + 56, (int)e.subscript);
            if (params) print_params(&e);
        }
    } else {
        fprintf(stderr, "igesdump: %s: %s\n", file, iges_last_error());
    }
    iges_close_file();
    iges_log_close();
    ie_message_free();
    return status;
}
