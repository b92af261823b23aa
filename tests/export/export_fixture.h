/* export_fixture.h: what the export tests share: the stand-in library's
 * switches (environment variables, set the way the stand-in reads them),
 * its call log and saved file as lines, and a start record for the plug-in
 * linked into the test. */
#ifndef EXPORT_FIXTURE_H
#define EXPORT_FIXTURE_H

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "kelm_import.h"
#include "kwchar.h"

#if defined(_WIN32)
#include <windows.h>
#endif

inline void export_set_env(const char *name, const char *value)
{
#if defined(_WIN32)
    SetEnvironmentVariableA(name, value);
#else
    if (value != nullptr) setenv(name, value, 1);
    else unsetenv(name);
#endif
}

inline std::vector<std::string> export_read_lines(const std::string &path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

inline std::vector<kchar> export_wide(const std::string &s)
{
    std::vector<kchar> w(s.size() + 1, 0);
    for (size_t i = 0; i < s.size(); i++) w[i] = (kchar)(unsigned char)s[i];
    return w;
}

/* A start record and file information for an export to path. */
struct ExportStart {
    K_START_PARAMS start;
    K_FILE_INFO info;
    std::vector<kchar> path;

    ExportStart(const std::string &output, double unit_factor) : path(export_wide(output))
    {
        std::memset(&start, 0, sizeof start);
        std::memset(&info, 0, sizeof info);
        start.file_path = path.data();
        start.tolerance.linear = 1e-6;
        start.tolerance.angular = 1e-6;
        info.unit_factor = unit_factor;
    }
};

#endif
