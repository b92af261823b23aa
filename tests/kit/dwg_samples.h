/* The sample drawings for the DWG reader's tests: where they lie, and a
 * file's bytes. */
#ifndef KIT_TEST_DWG_SAMPLES_H
#define KIT_TEST_DWG_SAMPLES_H

#include "sample_data.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace dwg_samples {

/* The folder of the samples (sample_data.h: the build names it once). */
inline std::string samples() { return sample_path(""); }

/* The bytes of the file at path; false when it cannot be read. */
inline bool slurp(const std::string &path, std::vector<unsigned char> &out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

inline bool have(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return bool(in);
}

} // namespace dwg_samples

#endif
