/* kelmhost.cpp: the host program.  It stands in for the host application
 * that loads the system's plug-ins: each verb loads one plug-in by path,
 * drives its entry points in the protocol's order and reports what happened
 * (host/host_verbs.h).  Further verbs are further files in host/. */
#include <cstdio>
#include <cstring>

#include "host_verbs.h"

namespace {

struct Verb {
    const char *name;
    int (*run)(int argc, char **argv);
    void (*usage)(void);
};

const Verb verbs[] = {
    {"facets", host_facets_main, host_facets_usage},
};

void usage(void)
{
    fprintf(stderr, "usage: kelmhost VERB ARGS...\n");
    for (const Verb &v : verbs) v.usage();
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        usage();
        return 2;
    }
    for (const Verb &v : verbs)
        if (std::strcmp(argv[1], v.name) == 0) return v.run(argc - 2, argv + 2);
    fprintf(stderr, "kelmhost: unknown verb '%s'\n", argv[1]);
    usage();
    return 2;
}
