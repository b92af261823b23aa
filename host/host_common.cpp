/* host_common.cpp: what the host verbs share; see host_common.h. */
#include "host_common.h"

#include <cstdint>
#include <cstring>

#include "kwchar.h"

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
        if (a[0] == '-' && a[1] == '-') return fault(std::string("unknown option '") + a + "'");
        if (positional->size() >= max_positional) return fault(std::string("unexpected argument '") + a + "'");
        positional->push_back(a);
    }
    return 0;
}

int host_error_line(const char *verb, const std::string &text)
{
    fprintf(stderr, "kelmhost %s: error: %s\n", verb, text.c_str());
    return 1;
}

std::string host_directory_of(const char *path)
{
    std::string p = path;
    size_t cut = p.find_last_of("/\\");
    if (cut == std::string::npos) return ".";
    if (cut == 0) return p.substr(0, 1);
    return p.substr(0, cut);
}

std::string host_base_name(const char *path)
{
    std::string p = path;
    size_t cut = p.find_last_of("/\\");
    return cut == std::string::npos ? p : p.substr(cut + 1);
}

std::string host_utf8(const kchar *s, size_t max_units)
{
    std::string out;
    if (s == nullptr) return out;
    for (size_t i = 0; i < max_units && s[i] != 0; i++) {
        uint32_t c = s[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < max_units && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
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
    if (n[key]++ == 0) order.push_back(key);
}

std::string HostCounts::text(void) const
{
    std::string out;
    for (size_t i = 0; i < order.size(); i++)
        out += (i ? ", " : "") + std::to_string(n.at(order[i])) + " " + order[i];
    return out.empty() ? "none" : out;
}

std::string HostCounts::json(void) const
{
    /* The keys are names of this program's own, never text of a file. */
    std::string out = "{";
    for (size_t i = 0; i < order.size(); i++)
        out += (i ? ",\"" : "\"") + order[i] + "\":" + std::to_string(n.at(order[i]));
    return out + "}";
}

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
    static_assert(sizeof names / sizeof names[0] == sizeof(HostImportEntry) / sizeof(void *),
                  "one slot per import entry point");
    return host_bind(plugin, names, sizeof names / sizeof names[0], entry);
}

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
        std::string v = d.value ? d.value : d.fallback;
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
