/* facet_temp.h: scratch file names of the facet tests, unique per process,
 * so that several builds running the suites at once never share a file. */
#ifndef FACET_TEMP_H
#define FACET_TEMP_H

#include <gtest/gtest.h>

#include <string>

#if defined(_WIN32)
#include <process.h>
#define FACET_GETPID _getpid
#else
#include <unistd.h>
#define FACET_GETPID getpid
#endif

inline std::string facet_temp(const std::string &name)
{
    return testing::TempDir() + "facet_" + std::to_string((long)FACET_GETPID()) + "_" + name;
}

#endif
