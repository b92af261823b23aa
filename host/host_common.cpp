/* host_common.cpp: what the host verbs share; see host_common.h. */
#include "host_common.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>

#include "kplat_text.h"
#include "kwchar.h"

// The return value doubles as an exit code: 0 for success, 2 after a message and the usage text.
// Scanning starts at argv[0], so the caller passes the arguments that follow the verb. Targets and
// positionals receive pointers into argv, not copies, and a later fault does not undo what earlier
// arguments stored.
int host_parse_options(const char *verb, void (*usage)(FILE *), int argc, char **argv,
                       const HostValued *valued, size_t valued_count, const HostFlag *flags,
                       size_t flag_count, size_t max_positional, std::vector<const char *> *positional)
{
    auto fault = [&](const std::string &text) {
        fprintf(stderr, "kelmhost %s: %s\n", verb, text.c_str());
        usage(stderr);
        return 2;
    };
    for (int i = 0; i < argc; i++) {
        const char *a = argv[i];
        bool matched = false;
        for (size_t k = 0; k < valued_count && !matched; k++) {
            if (std::strcmp(a, valued[k].name) != 0) continue;
            // The next argument is taken as the value whatever it looks like, even if it starts
            // with two dashes. A repeated option overwrites its target, so the last one wins.
            if (i + 1 >= argc) return fault(std::string(valued[k].name) + " needs a value");
            *valued[k].target = argv[++i];
            matched = true;
        }
        for (size_t k = 0; k < flag_count && !matched; k++) {
            if (std::strcmp(a, flags[k].name) != 0) continue;
            *flags[k].target = true;
            matched = true;
        }
        if (matched) continue;
        // Only a double dash marks an option here, so a lone "-" or "-x" falls through and counts
        // as a positional.
        if (a[0] == '-' && a[1] == '-') return fault(std::string("unknown option '") + a + "'");
        if (positional->size() >= max_positional) return fault(std::string("unexpected argument '") + a + "'");
        positional->push_back(a);
    }
    return 0;
}

// Returns 1, so a verb can print and fail in one statement; parse faults return 2 instead.
int host_error_line(const char *verb, const std::string &text)
{
    fprintf(stderr, "kelmhost %s: error: %s\n", verb, text.c_str());
    return 1;
}

// Both slash kinds separate on every platform. "a/b" gives "a", and a bare "b" gives "." so that
// the result still names a folder.
std::string host_directory_of(const char *path)
{
    std::string p = path;
    size_t cut = p.find_last_of("/\\");
    if (cut == std::string::npos) return ".";
    // When the only separator is the first character, as in "/x", it is kept; cutting there would
    // leave an empty string.
    if (cut == 0) return p.substr(0, 1);
    return p.substr(0, cut);
}

// A path that ends in a separator yields an empty name.
std::string host_base_name(const char *path)
{
    std::string p = path;
    size_t cut = p.find_last_of("/\\");
    return cut == std::string::npos ? p : p.substr(cut + 1);
}

// Stops at the first zero unit or after max_units, whichever comes first, so a full fixed-size
// field needs no terminator. Null gives an empty string.
std::string host_utf8(const kchar *s, size_t max_units)
{
    std::string out;
    if (s == nullptr) return out;
    for (size_t i = 0; i < max_units && s[i] != 0; i++) {
        uint32_t c = s[i];
        // The bound on i + 1 keeps the look-ahead inside the field; a pair cut in half by
        // max_units therefore becomes U+FFFD.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < max_units && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
            // Each half carries ten bits above 0x10000: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
            // 0x1F600. The extra i++ consumes the second half.
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            i++;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out += (char)c;
        } else if (c < 0x800) {
            out += (char)(0xC0 | (c >> 6));
            out += (char)(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            // Three-byte form, for example 0x20AC becomes E2 82 AC.
            out += (char)(0xE0 | (c >> 12));
            out += (char)(0x80 | ((c >> 6) & 0x3F));
            out += (char)(0x80 | (c & 0x3F));
        } else {
            out += (char)(0xF0 | (c >> 18));
            out += (char)(0x80 | ((c >> 12) & 0x3F));
            out += (char)(0x80 | ((c >> 6) & 0x3F));
            out += (char)(0x80 | (c & 0x3F));
        }
    }
    return out;
}

void HostCounts::add(const std::string &key)
{
    // The post-increment sees the old count, so a key enters the order list only at its first
    // sighting and both containers hold the same keys.
    if (n[key]++ == 0) order.push_back(key);
}

// Adding line, arc, line gives "2 line, 1 arc": first-seen order, not sorted. The at() lookup
// works on a const map and always finds its key because add() fills both containers.
std::string HostCounts::text(void) const
{
    std::string out;
    for (size_t i = 0; i < order.size(); i++)
        out += (i ? ", " : "") + std::to_string(n.at(order[i])) + " " + order[i];
    return out.empty() ? "none" : out;
}

// The same counts as text(), here as {"line":2,"arc":1}; with nothing counted the result is {}.
std::string HostCounts::json(void) const
{
    /* The keys are names of this program's own, never text of a file. */
    std::string out = "{";
    for (size_t i = 0; i < order.size(); i++)
        out += (i ? ",\"" : "\"") + order[i] + "\":" + std::to_string(n.at(order[i]));
    return out + "}";
}

// Codes without a case, such as 8 to 13, come out as "other", so the result is never null.
const char *host_type_name(short type)
{
    switch (type) {
    case 0: return "empty";
    case 1: return "point";
    case 2: return "segment";
    case 3: return "line";
    case 4: return "circle";
    case 5: return "arc";
    case 6: return "ellipse";
    case 7: return "elliptical_arc";
    case 14: return "text";
    case 15: return "dimension";
    case 19: return "spline";
    case 20: return "polyline";
    case 21: return "user";
    default: return "other";
    }
}

std::string host_bind_import(const HostPlugin &plugin, HostImportEntry *entry)
{
    static const char *const names[] = {KELM_IN_ENTRY_NAMES};
    // The entry record is filled as a run of pointer-sized slots, one per name. This compares the
    // counts only, so a change in the order of names or members passes unnoticed by the compiler.
    static_assert(sizeof names / sizeof names[0] == sizeof(HostImportEntry) / sizeof(void *),
                  "one slot per import entry point");
    return host_bind(plugin, names, sizeof names / sizeof names[0], entry);
}

// Overwrites all ten tolerances, so values chosen by the user have to be applied after this call.
void host_tolerances(K_START_PARAMS *start)
{
    start->tolerance.linear = 1e-6;
    start->tolerance.angular = 1e-6;
    start->tolerance.linear_x10 = 1e-5;
    start->tolerance.knot = 1e-9;
    start->tolerance.concatenation = 1e-5;
    start->tolerance.world_extent = 1e4;
    start->tolerance.chord = 1e-4;
    start->tolerance.step_angle = 0.1;
    start->tolerance.standard_chord = 1e-4;
    start->tolerance.standard_angle = 0.1;
}

// Fills folders, input path and default tolerances. The start record keeps a pointer to
// path_buffer, which must hold 1024 units and outlive the record's use. On failure, folders
// converted before the failing one stay written.
bool host_fill_import_start(K_START_PARAMS *start, kchar *path_buffer, const char *input,
                            const char *plugin, const char *host_dir, const char *message_dir,
                            const char *symbol_dir, std::string *error)
{
    std::string plugin_dir = host_directory_of(plugin);
    struct Dir {
        const char *value;
        std::string fallback;
        kchar *field;
        const char *option;
    } dirs[] = {{host_dir, plugin_dir, start->host_dir, "--host-dir"},
                {message_dir, plugin_dir, start->message_dir, "--message-dir"},
                {symbol_dir, ".", start->symbol_dir, "--symbol-dir"}};
    for (Dir &d : dirs) {
        // A null option means not given: host and message folders then fall back to the plug-in's
        // own folder, the symbol folder to the current one.
        std::string v = d.value ? d.value : d.fallback;
        // A zero result is treated as text that did not fit; the 255 units include the terminator,
        // hence 254 in the message.
        if (ascii_to_unicode(d.field, v.c_str(), 255) == 0) {
            *error = std::string(d.option) + " " + v + ": longer than 254 characters";
            return false;
        }
    }
    if (ascii_to_unicode(path_buffer, input, 1024) == 0) {
        *error = std::string("path too long: ") + input;
        return false;
    }
    start->file_path = path_buffer;
    host_tolerances(start);
    return true;
}

bool host_set_dir(kchar *field, const char *value, const char *option, std::string *error)
{
    if (ascii_to_unicode(field, value, 255) == 0) {
        *error = std::string(option) + " " + value + ": longer than 254 characters";
        return false;
    }
    return true;
}

// Parses a list such as "linear=1e-5,chord=0.01" and changes only the named fields. Items are
// stored as they are read, so those before a bad one remain set when this returns false.
bool host_set_tolerances(K_TOLERANCE *tolerance, const char *list, std::string *error)
{
    static const struct {
        const char *name;
        double K_TOLERANCE::*field;
    } names[] = {{"linear", &K_TOLERANCE::linear},
                 {"angular", &K_TOLERANCE::angular},
                 {"linear_x10", &K_TOLERANCE::linear_x10},
                 {"knot", &K_TOLERANCE::knot},
                 {"concatenation", &K_TOLERANCE::concatenation},
                 {"world_extent", &K_TOLERANCE::world_extent},
                 {"chord", &K_TOLERANCE::chord},
                 {"step_angle", &K_TOLERANCE::step_angle},
                 {"standard_chord", &K_TOLERANCE::standard_chord},
                 {"standard_angle", &K_TOLERANCE::standard_angle}};
    std::string text = list;
    size_t pos = 0;
    for (;;) {
        size_t comma = text.find(',', pos);
        std::string item = text.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
        size_t eq = item.find('=');
        // Without an equals sign eq is npos, and the whole item becomes the key. A trailing comma
        // produces an empty item, which is refused as an unknown name.
        std::string key = item.substr(0, eq);
        bool known = false;
        for (const auto &n : names) {
            if (key != n.name) continue;
            known = true;
            // A missing value becomes an empty string, which strtod cannot convert, so "linear"
            // and "linear=" fail alike.
            const char *v = eq == std::string::npos ? "" : item.c_str() + eq + 1;
            char *end = nullptr;
            double d = std::strtod(v, &end);
            // The three tests refuse no number at all, text after the number, and infinity or NaN,
            // including a value too large for a double. Zero and negative numbers pass.
            if (end == v || *end != '\0' || !std::isfinite(d)) {
                *error = item + ": not NAME=NUMBER";
                return false;
            }
            tolerance->*n.field = d;
        }
        if (!known) {
            *error = item + ": no tolerance of that name";
            return false;
        }
        if (comma == std::string::npos) return true;
        pos = comma + 1;
    }
}

// Never fails: malformed input turns into U+FFFD, and decoding goes on.
std::u16string host_utf16(const std::string &s)
{
    std::u16string out;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = (unsigned char)s[i];
        uint32_t cp = 0xFFFD;
        // The high bits of the lead byte give the sequence length; 0 marks a stray continuation
        // byte or a byte that cannot start a sequence.
        size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        // A sequence running past the end is consumed one byte at a time, so a trailing E2 82
        // gives two replacement characters.
        if (len == 0 || i + len > s.size()) {
            i++;
        } else {
            cp = len == 1 ? c : len == 2 ? (c & 0x1Fu) : len == 3 ? (c & 0x0Fu) : (c & 0x07u);
            bool ok = true;
            for (size_t k = 1; k < len; k++) {
                unsigned char d = (unsigned char)s[i + k];
                if ((d & 0xC0) != 0x80) ok = false;
                cp = (cp << 6) | (d & 0x3Fu);
            }
            if (!ok || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) cp = 0xFFFD;
            // After a bad continuation byte only the lead is skipped, so a valid character right
            // behind it is still decoded. A well-formed sequence with a refused value, such as ED
            // A0 80, is skipped whole and gives one replacement.
            i += ok ? len : 1;
        }
        if (cp >= 0x10000) {
            // For 0x1F600 the remainder is 0xF600: its upper bits 0x3D give D83D, its lower ten
            // bits 0x200 give DE00.
            out += (char16_t)(0xD800 + ((cp - 0x10000) >> 10));
            out += (char16_t)(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            out += (char16_t)cp;
        }
    }
    return out;
}

// Appends to the vector without clearing it. Blank lines inside the file are kept, so an index
// still matches its line number; LF and CRLF endings both work.
bool host_read_lines(const char *path, std::vector<std::string> *lines, std::string *error)
{
    FILE *f = std::fopen(path, "rb");
    if (f == nullptr) {
        *error = std::string("cannot open ") + path + ": " + std::strerror(errno);
        return false;
    }
    std::string line;
    int c;
    while ((c = std::fgetc(f)) != EOF) {
        if (c == '\n') {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines->push_back(line);
            line.clear();
        } else {
            line += (char)c;
        }
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Keeps a last line that has no newline, while a file ending in a newline gains no extra empty
    // line.
    if (!line.empty()) lines->push_back(line);
    bool failed = std::ferror(f) != 0;
    // Saved before fclose, which may change errno.
    int saved = errno;
    std::fclose(f);
    if (failed) {
        *error = std::string("cannot read ") + path + ": " + std::strerror(saved);
        return false;
    }
    return true;
}

// Reads one byte to prove that the file can be read. An empty file passes, since end of file does
// not set the error flag.
bool host_input_readable(const char *path, std::string *error)
{
    errno = 0;
    FILE *f = std::fopen(path, "rb");
    if (f == nullptr) {
        *error = std::string("cannot open ") + path + ": " + std::strerror(errno);
        return false;
    }
    /* a folder opens on some systems and fails at the first read */
    errno = 0;
    std::fgetc(f);
    bool failed = std::ferror(f) != 0;
    int saved = errno;
    std::fclose(f);
    // EIO stands in when the failed read left errno at zero, so the message never reports success.
    if (failed) {
        *error = std::string("cannot open ") + path + ": " + std::strerror(saved ? saved : EIO);
        return false;
    }
    return true;
}

// True for folders as well as files; a path that stat cannot reach for any reason counts as
// absent.
bool host_file_exists(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0;
}

void host_remove_file(const char *path)
{
    // Anything but a regular file is left alone, so a folder or device given as a path is not
    // removed.
    if (kplat_is_regular_file(path)) kplat_remove(path);
}

bool host_same_file(const char *a, const char *b)
{
    struct stat sa, sb;
    // If either path cannot be examined the answer is false, so an output that does not exist yet
    // never matches the input.
    if (stat(a, &sa) != 0 || stat(b, &sb) != 0) return false;
#if defined(_WIN32)
    /* no inode numbers: the names, without regard to case or slashes */
    std::string x = a, y = b;
    for (std::string *s : {&x, &y})
        for (char &c : *s) c = c == '\\' ? '/' : (char)std::tolower((unsigned char)c);
    return x == y;
#else
    // Device and inode together identify a file, so links and differing spellings of one path
    // compare equal.
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
#endif
}

const char *const host_start_options_usage =
    "      --spare-dir D: the start record's spare folder (read by no plug-in)\n"
    "      --layer-names F: the host's layer-name table, line n naming entry n - 1\n"
    "          (UTF-8, at most 256 lines of at most 21 characters)\n"
    "      --import-drawings: drawings as view placements (IGES)\n"
    "      --curve-on-surface: 0 as the file prefers, 1 parameter space, 2 model space (IGES)\n"
    "      --tolerance: start-record tolerances by name (linear, angular, linear_x10, knot,\n"
    "          concatenation, world_extent, chord, step_angle, standard_chord, standard_angle)\n";

// The tables hold addresses of members of s, so s must stay in place until host_parse_options has
// written through them.
void host_start_option_table(HostStartOptions *s, std::vector<HostValued> *valued, std::vector<HostFlag> *flags)
{
    valued->push_back({"--spare-dir", &s->spare_dir});
    valued->push_back({"--layer-names", &s->layer_names});
    valued->push_back({"--curve-on-surface", &s->curve_on_surface});
    valued->push_back({"--tolerance", &s->tolerance});
    flags->push_back({"--import-drawings", &s->import_drawings});
}

// Validates without touching any file; an empty result means success. It also sets curve_mode, so
// it has to run before host_apply_start_options.
std::string host_check_start_options(HostStartOptions *s)
{
    if (s->curve_on_surface != nullptr) {
        const char *c = s->curve_on_surface;
        // An empty string already fails on its first character, and the test of c[1] refuses
        // longer text such as "10".
        if ((c[0] != '0' && c[0] != '1' && c[0] != '2') || c[1] != '\0')
            return std::string("--curve-on-surface ") + c + ": not 0, 1 or 2";
        s->curve_mode = (int16_t)(c[0] - '0');
    }
    if (s->tolerance != nullptr) {
        // A throwaway record: the list is parsed here only to report errors early, and again into
        // the real record later.
        K_TOLERANCE probe;
        std::string why;
        if (!host_set_tolerances(&probe, s->tolerance, &why)) return "--tolerance " + why;
    }
    return std::string();
}

bool host_load_start_options(HostStartOptions *s, std::string *error)
{
    if (s->layer_names == nullptr) return true;
    const char *path = s->layer_names;
    std::vector<std::string> lines;
    if (!host_read_lines(path, &lines, error)) return false;
    if (lines.size() > KIMP_LAYER_COUNT) {
        *error = std::string("--layer-names ") + path + ": more than 256 names";
        return false;
    }
    // Zeroing the full table makes unused entries empty and leaves every shorter name terminated.
    std::unique_ptr<K_LAYER_NAME[]> table(new K_LAYER_NAME[KIMP_LAYER_COUNT]);
    std::memset(table.get(), 0, sizeof(K_LAYER_NAME) * KIMP_LAYER_COUNT);
    for (size_t i = 0; i < lines.size(); i++) {
        std::u16string w = host_utf16(lines[i]);
        // Counts UTF-16 units, so a character outside the basic plane takes two; the strict limit
        // reserves the last unit for the terminator.
        if (w.size() >= KIMP_LAYER_NAME_UNITS) {
            *error = std::string("--layer-names ") + path + ": line " + std::to_string(i + 1) +
                     ": longer than 21 characters";
            return false;
        }
        for (size_t k = 0; k < w.size(); k++) table[i][k] = w[k];
    }
    // Handed over only once all lines have passed, so a failed load leaves the previous table
    // untouched.
    s->table = std::move(table);
    return true;
}

// Runs after host_fill_import_start, whose defaults would otherwise overwrite the tolerances set
// here.
bool host_apply_start_options(const HostStartOptions &s, K_START_PARAMS *start, K_FILE_INFO *info,
                              std::string *error)
{
    if (s.spare_dir != nullptr && !host_set_dir(start->spare_dir, s.spare_dir, "--spare-dir", error)) return false;
    if (s.tolerance != nullptr && !host_set_tolerances(&start->tolerance, s.tolerance, error)) return false;
    // The record borrows the table, which s still owns, so s must outlive its use; the pointer is
    // null when no names were loaded.
    start->layer_names = s.table.get();
    info->curve_on_surface = s.curve_mode;
    info->import_drawings = s.import_drawings ? 1 : 0;
    return true;
}
