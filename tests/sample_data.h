/* sample_data.h: where the tests find the real sample files that nobody
 * here wrote (read-only): the folder the build names once, KELM_SAMPLE_DATA
 * of cmake/KelmHelpers.cmake, handed to every test program in the
 * environment variable of the same name.  A test that needs a sample and
 * finds none skips with the path it looked at. */
#ifndef SAMPLE_DATA_H
#define SAMPLE_DATA_H

#include <cstdlib>
#include <string>

/* The sample folder's subfolder sub ("iges", "dwg/x.dwg", ...), or ""
 * when the environment names no sample folder. */
inline std::string sample_path(const std::string &sub)
{
    const char *dir = std::getenv("KELM_SAMPLE_DATA");
    if (dir == nullptr || *dir == 0) return std::string();
    return sub.empty() ? std::string(dir) : std::string(dir) + "/" + sub;
}

/* Why a sample test skips: the path it looked at, or the unset variable. */
inline std::string sample_missing(const std::string &path)
{
    if (path.empty()) return "no sample files: KELM_SAMPLE_DATA is not set";
    return "no sample files at " + path;
}

#endif
