/* host_stl.h: the host program's STL reader (host/host_stl.cpp): ASCII and
 * binary STL, streamed triangle by triangle to a callback, so a file of any
 * size reads in constant memory.
 *
 * Binary: an 80-byte header, a 32-bit little-endian triangle count, then 50
 * bytes per triangle (normal, three corners as little-endian floats, two
 * attribute bytes).  A file whose size is exactly that of its count is
 * binary, even when its header begins with "solid"; otherwise a file
 * beginning with "solid" is ASCII: one or more solids of facets of three
 * vertices each (keywords in any case).  Coordinates must be finite. */
#ifndef HOST_STL_H
#define HOST_STL_H

#include <cstdint>
#include <functional>
#include <string>

struct StlTriangle {
    double corner[3][3];   /* x, y, z in the file's unit */
    uint32_t solid;        /* 0-based index of the solid (always 0 in binary files) */
};

struct StlReadInfo {
    bool binary = false;
    uint64_t triangles = 0;
    uint32_t solids = 0;
};

/* Called at the start of each solid with its index and name (binary: the
 * header's text up to its first NUL, trimmed). */
using StlSolidFn = std::function<void(uint32_t index, const std::string &name)>;
/* Called per triangle; returning false stops the read (result true). */
using StlTriangleFn = std::function<bool(const StlTriangle &)>;

/* Reads the file at path.  true when it was read to its end (or stopped by
 * the callback); false with one line saying what is wrong in *error (a
 * missing or unreadable file, a truncated or malformed one). */
bool host_stl_read(const char *path, const StlSolidFn &on_solid, const StlTriangleFn &on_triangle,
                   StlReadInfo *info, std::string *error);

#endif
