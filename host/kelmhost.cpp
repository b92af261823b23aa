/* kelmhost.cpp: the host program.  It stands in for the host application
 * that loads the system's plug-ins: each verb loads one plug-in by path,
 * drives its entry points in the protocol's order and reports what happened
 * (host/host_verbs.h).  Further verbs are further files in host/ and one row
 * of the table below.  `kelmhost --help` and `kelmhost VERB --help` print the
 * usage on standard output with status 0; a usage error prints it on
 * standard error with status 2. */
#include <cstdio>
#include <cstring>

#include "host_verbs.h"

namespace {

struct Verb {
    const char *name;
    int (*run)(int argc, char **argv);
    void (*usage)(FILE *to);
};

const Verb verbs[] = {
    {"export", host_export_main, host_export_usage},
    {"facets", host_facets_main, host_facets_usage},
    {"import", host_import_main, host_import_usage},
};

bool is_help(const char *arg)
{
    return std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0;
}

void usage(FILE *to, const Verb *only)
{
    if (only == nullptr) fprintf(to, "usage: kelmhost VERB ARGS...   (kelmhost VERB --help)\n");
    for (const Verb &v : verbs)
        if (only == nullptr || only == &v) v.usage(to);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        usage(stderr, nullptr);
        return 2;
    }
    if (is_help(argv[1])) {
        usage(stdout, nullptr);
        return 0;
    }
    for (const Verb &v : verbs) {
        if (std::strcmp(argv[1], v.name) != 0) continue;
        for (int i = 2; i < argc; i++)
            if (is_help(argv[i])) {
                usage(stdout, &v);
                return 0;
            }
        return v.run(argc - 2, argv + 2);
    }
    fprintf(stderr, "kelmhost: unknown verb '%s'\n", argv[1]);
    usage(stderr, nullptr);
    return 2;
}
