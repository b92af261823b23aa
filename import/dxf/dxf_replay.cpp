/* dxf_replay.cpp: private temporary files and the replay records of the
 * DXF/DWG import plug-in (dxf_temp_file, dxf_replay_write, dxf_replay_read;
 * import/dxf/dxf_import.h).
 *
 * The entities of an exploded insertion or of a dimension's block are
 * written into a temporary file as they are converted and handed to the
 * host one record per call.  A record is
 *     short type                     1 point, 2 segment, 4 circle, 5 arc,
 *                                    14 text, 20 polyline
 *     int32 count, count K_POINTs    polyline only (a closed one ends with
 *                                    its first point again)
 *     the primitive union            every other type, as it is in memory
 *                                    (a text keeps its pointer: the texts
 *                                    live until the end of the import)
 *     K_ELEMENT_ATTRIB               44 bytes
 *     short 0                        ends the records (dxf_temp_seal)
 * The files live only for one process, so fields are in the machine's own
 * byte order and sizes.
 *
 * Temporary files are created in the system's temporary folder under a
 * unique name that nobody else can open, and vanish when closed.  A file
 * that has been replayed is ended at its start and kept for the next
 * insertion or dimension (dxf_temp_done), so a drawing of many insertions does not
 * create and delete a file for each. */
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dxf_import.h"
#include "list.h"

#ifdef _WIN32
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

/* Beyond this a polyline record is taken for damage: no converter writes
 * more points than a 16-bit counter held. */
const int32_t max_replay_points = 1 << 20;

/* The record type that ends the records of a reused file. */
const short end_type = 0;

/* Emptied files kept for reuse: an insertion, a dimension and the nested
 * ones of a symbol's block are open at the same time at most. */
const int spare_max = 4;
FILE *spare[spare_max];
int spare_count = 0;

FILE *new_temp_file(void)
{
#ifdef _WIN32
    char dir[MAX_PATH + 1];
    DWORD n = GetTempPathA(sizeof dir, dir);
    if (n == 0 || n >= sizeof dir) return nullptr;
    char name[MAX_PATH + 1];
    if (GetTempFileNameA(dir, "drl", 0, name) == 0) return nullptr;
    HANDLE h = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        DeleteFileA(name);
        return nullptr;
    }
    int fd = _open_osfhandle((intptr_t)h, _O_RDWR | _O_BINARY);
    if (fd < 0) {
        CloseHandle(h);
        return nullptr;
    }
    FILE *f = _fdopen(fd, "w+b");
    if (f == nullptr) _close(fd);
    return f;
#else
    const char *dir = std::getenv("TMPDIR");
    if (dir == nullptr || dir[0] == 0) dir = "/tmp";
    char name[4096];
    if (std::snprintf(name, sizeof name, "%s/drellin-XXXXXX", dir) >= (int)sizeof name) return nullptr;
    int fd = mkstemp(name);
    if (fd < 0) return nullptr;
    unlink(name);
    FILE *f = fdopen(fd, "w+b");
    if (f == nullptr) close(fd);
    return f;
#endif
}

/* Writes the end record where the file stands and goes back to its start,
 * so a reader stops there whatever an earlier use left behind it. */
bool end_and_rewind(FILE *f)
{
    const short end = end_type;
    if (std::fwrite(&end, sizeof end, 1, f) != 1) return false;
    if (std::fflush(f) != 0) return false;
    std::rewind(f);
    std::clearerr(f);
    return true;
}

} // namespace

FILE *dxf_temp_file(void)
{
    if (spare_count > 0) return spare[--spare_count];
    return new_temp_file();
}

void dxf_temp_done(FILE *file)
{
    if (file == nullptr) return;
    std::rewind(file);
    if (spare_count < spare_max && end_and_rewind(file)) spare[spare_count++] = file;
    else std::fclose(file);
}

short dxf_temp_seal(FILE *file)
{
    if (file == nullptr) return 0;
    return end_and_rewind(file) ? 1 : 0;
}

void dxf_temp_close_spares(void)
{
    while (spare_count > 0) std::fclose(spare[--spare_count]);
}

short dxf_replay_write(FILE *file, const K_ELEMENT *element, const K_ELEMENT_ATTRIB *attr)
{
    if (file == nullptr || element == nullptr || attr == nullptr) return 0;
    short type = element->type;
    /* An empty element has nothing to replay, and its type ends the records. */
    if (type == end_type) return 1;
    if (std::fwrite(&type, sizeof type, 1, file) != 1) return 0;
    if (type == 20) {
        const List<K_POINT> *pts = element->polyline.points;
        int32_t n = pts ? (int32_t)(pts->next_free() - 1) : 0;
        bool closed = element->polyline.closed && n > 0;
        int32_t count = n + (closed ? 1 : 0);
        if (std::fwrite(&count, sizeof count, 1, file) != 1) return 0;
        for (int32_t i = 1; i <= n; i++) {
            K_POINT p{};
            if (!pts->get((unsigned long)i, &p) || std::fwrite(&p, sizeof p, 1, file) != 1) return 0;
        }
        if (closed) {
            K_POINT p{};
            if (!pts->get(1, &p) || std::fwrite(&p, sizeof p, 1, file) != 1) return 0;
        }
    } else if (std::fwrite(element->primitive, sizeof element->primitive, 1, file) != 1) {
        return 0;
    }
    return std::fwrite(attr, sizeof *attr, 1, file) == 1 ? 1 : 0;
}

short dxf_replay_read(FILE *file, K_ELEMENT *element, K_ELEMENT_ATTRIB *attr)
{
    if (file == nullptr) return -1;
    short type = 0;
    if (std::fread(&type, sizeof type, 1, file) != 1) return -1;
    if (type == end_type) return 0;
    if (type == 20) {
        int32_t count = 0;
        if (std::fread(&count, sizeof count, 1, file) != 1 || count < 0 || count > max_replay_points) return -1;
        List<K_POINT> pts((unsigned long)(count > 0 ? count : 1));
        for (int32_t i = 0; i < count; i++) {
            K_POINT p;
            if (std::fread(&p, sizeof p, 1, file) != 1) return -1;
            if (!pts.append(p)) return -1;
        }
        if (count > 0 && !element->polyline.create(&pts, 0)) return -1;
    } else if (std::fread(element->primitive, sizeof element->primitive, 1, file) != 1) {
        return -1;
    }
    K_ELEMENT_ATTRIB a;
    if (std::fread(&a, sizeof a, 1, file) != 1) return -1;
    element->type = type;
    *attr = a;
    return 1;
}
