// bench_import.h: an import plug-in driven as the host drives it, for the
// import benchmarks: the plug-in opened by path with its entry points bound
// by name, the start record as the host fills it (configuration and
// messages from the plug-in's folder, symbol files and the report in the
// temporary folder), and one whole import (start, layers, colours, views,
// every element with its headers, end).
#ifndef BENCH_IMPORT_H
#define BENCH_IMPORT_H

#include <cstdio>
#include <cstdlib>
#include <string>

#include "host_common.h"
#include "host_loader.h"
#include "protocol/kdrive.h"
#include "kelm_import.h"
#include "kwchar.h"

struct BenchImporter {
    HostPlugin plugin;
    HostImportEntry e{};

    bool open(const char *path, std::string *why)
    {
        if (!host_plugin_open(&plugin, path, why)) return false;
        std::string missing = host_bind_import(plugin, &e);
        if (!missing.empty()) {
            *why = "no entry point " + missing;
            return false;
        }
        return true;
    }
    ~BenchImporter() { host_plugin_close(&plugin); }
};

inline std::string bench_tmp_dir(void)
{
    const char *tmp = std::getenv("TMPDIR");
    return tmp && *tmp ? tmp : "/tmp";
}

struct BenchStartRecord {
    K_START_PARAMS start{};
    K_FILE_INFO info{};
    kchar path[1024];
    std::string report;
    bool ok = false;

    // report_name: the report's (or log's) file name in the temporary folder.
    BenchStartRecord(const std::string &file, const char *plugin, const char *report_name)
    {
        std::string dir = bench_tmp_dir(), why;
        report = dir + "/" + report_name;
        ok = host_fill_import_start(&start, path, file.c_str(), plugin, nullptr, nullptr, dir.c_str(), &why) &&
             ascii_to_unicode(info.report_path, report.c_str(), 256) != 0;
        if (!ok) std::fprintf(stderr, "%s: %s\n", report_name, why.empty() ? "report path too long" : why.c_str());
    }
    ~BenchStartRecord() { std::remove(report.c_str()); }
};

// What an import counts of the records it delivers.
enum class BenchCount {
    records,  // every record but "nothing"
    elements  // elements, members and parametric records
};

// One import; the records counted, -1 when the start refused the file or
// the import failed.
// Counts what arrives, as the shared protocol walk hands it over.
struct BenchCounter : KDRV_RECORDER {
    BenchCount what = BenchCount::records;
    long counted = 0;
    bool element(const KDRV_DELIVERY &d, const K_ELEMENT_ATTRIB &, K_ELEMENT &) override
    {
        bool element_record = d.code == IMP_ELEMENT || d.code == IMP_MEMBER || d.code == IMP_PARAS;
        bool last = d.code == IMP_END_OF_FILE || d.code == IMP_ERROR;
        if (what == BenchCount::elements ? element_record : (!last && d.code != IMP_NOTHING)) counted++;
        return true;
    }
};

inline long bench_import_once(const HostImportEntry &in, BenchStartRecord &s, BenchCount what)
{
    if (!s.ok) return -1;
    BenchCounter c;
    c.what = what;
    KDRV_RESULT r = kdrv_run(in, &s.start, &s.info, kdrv_default_options(), &c);
    return r.start != KIMP_READY || r.last_code == IMP_ERROR ? -1 : c.counted;
}

#endif
