// fuzz_scratch.h: a scratch file per fuzzing process, for the readers that
// take a directory and a file name.
#ifndef FUZZ_SCRATCH_H
#define FUZZ_SCRATCH_H

#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <unistd.h>

#include "kelm_base.h"

inline std::u16string fuzz_widen(const std::string &s) { return std::u16string(s.begin(), s.end()); }

// Writes data to <tmp>/kelm_fuzz_<tag>_<pid> and returns the file's name;
// *dir gets the directory.
inline std::string fuzz_scratch_write(const char *tag, const uint8_t *data, size_t size, std::string *dir)
{
    const char *tmp = getenv("TMPDIR");
    *dir = tmp && *tmp ? tmp : "/tmp";
    std::string name = std::string("kelm_fuzz_") + tag + "_" + std::to_string((long)getpid());
    FILE *f = fopen((*dir + "/" + name).c_str(), "wb");
    if (f) {
        if (size) fwrite(data, 1, size, f);
        fclose(f);
    }
    return name;
}

#endif
