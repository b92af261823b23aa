/* dxf_report.cpp: the import report of the DXF/DWG import plug-in
 * (dxf_write_report, import/dxf/dxf_import.h), written by the end call to
 * the path the host gave in K_FILE_INFO.report_path.
 *
 * The report holds the file, the drawing's release and dates, the counters,
 * the error that stopped the import, the warnings, the configuration lines
 * that did not parse, the list of unsupported entity types and the kit's
 * audit lines.  The fixed texts are catalogue texts ("DWGDXF.MES"), written
 * in the ANSI code page; a text the catalogue lacks is written empty.  The
 * audit lines were collected at start in a private scratch file, which is
 * closed (and so deleted) here whether or not the report could be written.
 *
 * The report is written under a temporary name beside its path and renamed
 * onto the path only when every write and the close succeeded; otherwise
 * the temporary file and any older file at the path are removed, so a
 * report at the path is always a whole one, and a host finds none when it
 * could not be written. */
#include <cstdio>
#include <cstring>

#include "dxf_import.h"
#include "kplat_text.h"
#include "kwchar.h"

namespace {

const char dashes[] = "-------------------------------------------------------\n";

/* The catalogue text of a message in the ANSI code page. */
const char *text8(short number)
{
    static char buffer[4][512];
    static int turn = 0;
    char *out = buffer[turn];
    turn = (turn + 1) % 4;
    if (unicode_to_ascii(out, dxf_message(number), sizeof buffer[0]) == 0) out[0] = 0;
    return out;
}

void format_date(double julian, char *out, size_t size)
{
    short d[6];
    dwgkit_julian_to_date(julian, d);
    std::snprintf(out, size, "%d\\%d\\%d", d[0], d[1], d[2]);
}

} // namespace

namespace {

/* The lines of the report into r. */
void write_lines(FILE *r, FILE *audit)
{
    std::fprintf(r, "%s\n", text8(DXF_MSG_TITLE));
    std::fputs(dashes, r);
    std::fprintf(r, "%s  %s\n", text8(DXF_MSG_FILE), dxf.run.input_path);
    if (dxf.ahead.no_header || dxf.ahead.header == nullptr) {
        std::fprintf(r, "%s\n", text8(DXF_MSG_NO_HEADER));
    } else {
        const char *v = dxf.ahead.header->version;
        const char *release = std::strcmp(v, "AC1006") == 0   ? "R10"
                              : std::strcmp(v, "AC1009") == 0 ? "R11 or R12"
                              : std::strcmp(v, "AC1012") == 0 ? "R13"
                                                               : "-----------";
        std::fprintf(r, "%s  %s\n", text8(DXF_MSG_RELEASE), release);
        char date[64];
        format_date(dxf.ahead.header->tdcreate, date, sizeof date);
        std::fprintf(r, "%s  %s\n", text8(DXF_MSG_CREATED), date);
        format_date(dxf.ahead.header->tdupdate, date, sizeof date);
        std::fprintf(r, "%s  %s\n", text8(DXF_MSG_UPDATED), date);
    }
    static const short labels[DXF_N_COUNTERS] = {20, 21, 22, 23, 24, 25, 26, 27, 28, 29, DXF_MSG_SPLINES, 30, 31};
    for (int i = 0; i < DXF_N_COUNTERS; i++) std::fprintf(r, "%s  %d\n", text8(labels[i]), (int)dxf.report.counters[i]);
    std::fputs(dashes, r);
    if (dxf.report.error >= 0) std::fprintf(r, "ERROR  %s:\n", text8(dxf.report.error));

    static const short warnings[DXF_W_COUNT] = {DXF_MSG_LOOSE_DIMENSION, DXF_MSG_LAYER_OFF, DXF_MSG_POINT_LIMIT,
                                                DXF_MSG_UNKNOWN_LAYER, DXF_MSG_UNKNOWN_LINETYPE};
    for (int i = 0; i < DXF_W_COUNT; i++) {
        if (!dxf.report.warnings[i]) continue;
        std::fprintf(r, "WARNING:\n%s\n", text8(warnings[i]));
        dxf.report.warnings[i] = 0;
    }
    for (int32_t i = 0; i < dxf.config.note_count; i++)
        std::fprintf(r, "WARNING:\n%s  %s (line %d)\n", text8(DXF_MSG_CONFIG_LINE), dxf.config.note_key[i],
                     (int)dxf.config.note_line[i]);
    dxf_write_block_notes(r, text8);
    if (dxf.report.not_finite > 0)
        std::fprintf(r, "WARNING:\n%s  %d\n", text8(DXF_MSG_NOT_FINITE), (int)dxf.report.not_finite);
    if (dxf.report.unsupported[0]) {
        std::fprintf(r, "WARNING:\n%s   %s\n", text8(DXF_MSG_UNSUPPORTED), dxf.report.unsupported);
        dxf.report.unsupported[0] = 0;
    }
    if (dxf.report.audit_lines && audit) {
        std::fprintf(r, "\n\n%s\n", text8(DXF_MSG_AUDIT));
        std::rewind(audit);
        char line[254];
        /* A line longer than the buffer is written cut; its rest is
         * skipped. */
        while (kelm_read_line(audit, line, sizeof line, nullptr) >= 0) std::fprintf(r, "%s\n", line);
    }
}

} // namespace

void dxf_write_report(void)
{
    FILE *audit = dxf.report.audit_file;
    dxf.report.audit_file = nullptr;
    if (dxf.run.report_path[0] == 0) {
        if (audit) std::fclose(audit);
        return;
    }
    char temp[DXF_PATH_MAX + 8];
    std::snprintf(temp, sizeof temp, "%s.~tmp", dxf.run.report_path);
    FILE *r = kplat_fopen(temp, "w");
    bool ok = r != nullptr;
    if (r != nullptr) {
        write_lines(r, audit);
        if (std::ferror(r) || std::fflush(r) != 0) ok = false;
        if (std::fclose(r) != 0) ok = false;
    }
    if (audit) std::fclose(audit);
    /* The whole report replaces the file at the path; a failed one leaves
     * none there.  Only a regular file is removed: a path that names a
     * device or a folder is never deleted (the rename onto it then fails). */
    if (kplat_is_regular_file(dxf.run.report_path)) kplat_remove(dxf.run.report_path);
    if (ok && kplat_rename(temp, dxf.run.report_path) == 0) return;
    kplat_remove(temp);
}
