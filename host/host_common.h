/* host_common.h: what the host verbs share (host/host_common.cpp): the
 * option reader, the texts of paths and wide strings, the counters of the
 * summary lines, the import entry points bound by name, and the start
 * record of an import filled as a host fills it. */
#ifndef HOST_COMMON_H
#define HOST_COMMON_H

#include <cstddef>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host_loader.h"
#include "protocol/kdrive.h"
#include "kelm_import.h"

/* An option with a value ("--plugin PATH") and an option alone ("--json"). */
struct HostValued {
    const char *name;
    const char **target;
};
struct HostFlag {
    const char *name;
    bool *target;
};

/* Reads argv into the options and the positional arguments (at most
 * max_positional).  0, or 2 after the fault and the verb's usage on stderr. */
int host_parse_options(const char *verb, void (*usage)(FILE *), int argc, char **argv,
                       const HostValued *valued, size_t valued_count, const HostFlag *flags,
                       size_t flag_count, size_t max_positional, std::vector<const char *> *positional);

/* "kelmhost VERB: error: TEXT" on stderr; returns 1. */
int host_error_line(const char *verb, const std::string &text);

/* The folder of a path ("." for a bare name) and its last component. */
std::string host_directory_of(const char *path);
std::string host_base_name(const char *path);

/* A wide text of at most max_units units as UTF-8 (lone surrogates as
 * U+FFFD). */
std::string host_utf8(const kchar *s, size_t max_units = 100000);

/* Counts in the order of first appearance. */
struct HostCounts {
    std::vector<std::string> order;
    std::map<std::string, long long> n;
    void add(const std::string &key);
    std::string text(void) const; /* "n name, ..." or "none" */
    std::string json(void) const; /* {"name":n,...} */
};

/* The element type's name in the summaries. */
const char *host_type_name(short type);

/* The import entry points, in the order of KELM_IN_ENTRY_NAMES: the table
 * that the walk of host/protocol/kdrive.h drives. */
typedef KDRV_ENTRY HostImportEntry;

/* Finds every name of the list in the plug-in, in the entry record's slot
 * order; "" or the first missing name. */
template <typename Entry>
std::string host_bind(const HostPlugin &plugin, const char *const *names, size_t count, Entry *entry)
{
    static_assert(sizeof(Entry) % sizeof(void *) == 0, "entry points only");
    void **slots = reinterpret_cast<void **>(entry);
    for (size_t i = 0; i < count; i++) {
        slots[i] = host_plugin_symbol(&plugin, names[i]);
        if (slots[i] == nullptr) return names[i];
    }
    return std::string();
}

/* Binds the import entry points; "" or the first missing name. */
std::string host_bind_import(const HostPlugin &plugin, HostImportEntry *entry);

/* The host's tolerances of a start record. */
void host_tolerances(K_START_PARAMS *start);

/* Fills an import's start record as the host does: the host and message
 * folders (default: the plug-in's folder), the symbol folder (default: the
 * current one), the input path into path_buffer (1024 units), the
 * tolerances.  false with the fault in *error. */
bool host_fill_import_start(K_START_PARAMS *start, kchar *path_buffer, const char *input,
                            const char *plugin, const char *host_dir, const char *message_dir,
                            const char *symbol_dir, std::string *error);

/* The start-record fields a host sets beyond the folders of
 * host_fill_import_start, as options of the verbs that start an import:
 *   --spare-dir D, --layer-names F, --curve-on-surface 0|1|2,
 *   --import-drawings, --tolerance NAME=V,...
 * host_start_option_table adds them to a verb's option tables;
 * host_check_start_options checks the values ("" or the usage fault);
 * host_load_start_options reads the layer-name file (false with the fault:
 * line n of the UTF-8 file names table entry n - 1, at most 256 lines of
 * at most 21 characters); host_apply_start_options writes them into the
 * records (false with the fault). */
struct HostStartOptions {
    const char *spare_dir = nullptr;
    const char *layer_names = nullptr;
    const char *curve_on_surface = nullptr;
    const char *tolerance = nullptr;
    bool import_drawings = false;
    int16_t curve_mode = 0;
    std::unique_ptr<K_LAYER_NAME[]> table;
};
void host_start_option_table(HostStartOptions *s, std::vector<HostValued> *valued, std::vector<HostFlag> *flags);
std::string host_check_start_options(HostStartOptions *s);
bool host_load_start_options(HostStartOptions *s, std::string *error);
bool host_apply_start_options(const HostStartOptions &s, K_START_PARAMS *start, K_FILE_INFO *info,
                              std::string *error);

/* The usage lines of those options. */
extern const char *const host_start_options_usage;

/* The 8-bit or UTF-8 path in a start-record folder field of 255 units;
 * false with the fault in *error when it does not fit. */
bool host_set_dir(kchar *field, const char *value, const char *option, std::string *error);

/* Sets tolerances from "NAME=VALUE[,NAME=VALUE...]" with the names of the
 * K_TOLERANCE fields (linear, angular, linear_x10, knot, concatenation,
 * world_extent, chord, step_angle, standard_chord, standard_angle) and
 * finite values; false with the fault in *error (the record may then hold
 * some of the values). */
bool host_set_tolerances(K_TOLERANCE *tolerance, const char *list, std::string *error);

/* UTF-8 as UTF-16 (invalid bytes as U+FFFD). */
std::u16string host_utf16(const std::string &s);

/* The lines of a text file without their line ends ('\r' too); false with
 * "cannot open PATH: REASON" in *error. */
bool host_read_lines(const char *path, std::vector<std::string> *lines, std::string *error);

/* Whether an input file can be opened and read; false with "cannot open
 * PATH: REASON" (the system's text) in *error. */
bool host_input_readable(const char *path, std::string *error);

/* Whether anything exists at the path. */
bool host_file_exists(const char *path);

/* Removes a regular file at the path; a device, pipe or folder stays. */
void host_remove_file(const char *path);

/* Whether two paths name one existing file (a report path that names the
 * input must never be removed). */
bool host_same_file(const char *a, const char *b);

#endif
