// diag_capture.h: test helpers shared by the foundation tests: a capture hook
// that records every message box and debugger output instead of showing it,
// environment variables set and removed alike on both builds, and reading a
// whole text file.
#ifndef DIAG_CAPTURE_H
#define DIAG_CAPTURE_H

#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "kplatform.h"

struct Captured {
    int kind;
    std::string caption;
    std::string text;
};

inline std::vector<Captured> &captured()
{
    static std::vector<Captured> all;
    return all;
}

inline void capture_diagnostic(int kind, const char *caption, const char *text)
{
    captured().push_back({kind, caption ? caption : "", text ? text : ""});
}

// Installs the hook for the lifetime of the object.
struct CaptureDiagnostics {
    CaptureDiagnostics()
    {
        captured().clear();
        kplat_set_capture(capture_diagnostic);
    }
    ~CaptureDiagnostics() { kplat_set_capture(NULL); }
};

inline void set_env(const char *name, const char *value)
{
#if defined(_WIN32)
    _putenv((std::string(name) + "=" + value).c_str());
#else
    setenv(name, value, 1);
#endif
}

inline void unset_env(const char *name)
{
#if defined(_WIN32)
    _putenv((std::string(name) + "=").c_str());
#else
    unsetenv(name);
#endif
}

inline bool file_exists(const char *path)
{
    FILE *f = fopen(path, "r");
    if (f) fclose(f);
    return f != NULL;
}

inline std::string read_text_file(const char *path)
{
    std::string s;
    FILE *f = fopen(path, "r");
    if (!f) return s;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0) s.append(buf, n);
    fclose(f);
    return s;
}

#endif
