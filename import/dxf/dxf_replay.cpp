/* dxf_replay.cpp: the replays of insertions and dimensions and private
 * temporary files of the DXF/DWG import plug-in (dxf_replay_open,
 * dxf_replay_done, dxf_replay_seal, dxf_replay_write, dxf_replay_read,
 * dxf_temp_file; import/dxf/dxf_import.h).
 *
 * The entities of an exploded insertion or of a dimension's block are
 * written into a replay as they are converted and handed to the host one
 * record per call.  A record is
 *     short type                     1 point, 2 segment, 4 circle, 5 arc,
 *                                    14 text, 20 polyline
 *     int32 count, count K_POINTs    polyline only (a closed one ends with
 *                                    its first point again)
 *     the primitive union            every other type, as it is in memory
 *                                    (a text keeps its pointer: the texts
 *                                    live until the end of the import)
 *     K_ELEMENT_ATTRIB               44 bytes
 * Replays live only for one process, so fields are in the machine's own
 * byte order and sizes.
 *
 * The records are kept in a growable buffer of the pool, so a drawing of
 * many insertions costs no system call per insertion.  Records that would
 * take the buffer past replay_bound go to a private temporary file instead
 * (an array insertion of a large block can write more than the address
 * space of the 32-bit build holds); reading takes the buffer first, then
 * the file.  A replay that has been read is emptied and kept for the next
 * insertion or dimension (dxf_replay_done), its buffer with it, so the
 * buffers are grown once per import and not once per insertion.
 *
 * Temporary files are created in the system's temporary folder under a
 * unique name that nobody else can open, and vanish when closed. */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "dxf_import.h"
#include "kmem.h"
#include "kplat_file.h"
#include "list.h"

namespace {

/* Beyond this a polyline record is taken for damage: no converter writes
 * more points than a 16-bit counter held. */
const int32_t max_replay_points = 1 << 20;

/* Bytes of records one replay keeps in memory; further records go to its
 * overflow file. */
const size_t default_bound = (size_t)64 << 20;
size_t replay_bound = default_bound;

/* A spare keeps a buffer up to this size; a larger one is given back to
 * the pool when its replay is done. */
const size_t spare_keep = (size_t)1 << 20;

/* Emptied replays kept for reuse (dxf.queue.spare). */
const int spare_max = DXF_SPARE_REPLAYS;

FILE *new_temp_file(void)
{
    return kplat_temp_file("drl");
}

/* Room for need more bytes in the buffer, growing it by half again at
 * least.  False when the pool has no more. */
bool reserve(DXF_REPLAY *r, size_t need)
{
    if (r->cap - r->size >= need) return true;
    size_t want = r->cap + r->cap / 2;
    if (want < r->size + need) want = r->size + need;
    if (want < 4096) want = 4096;
    if (want > 0xffffffffu) return false;
    unsigned char *b = (unsigned char *)K_REALLOC(r->bytes, (unsigned int)want, "dxf replay");
    if (b == nullptr) return false;
    r->bytes = b;
    r->cap = want;
    return true;
}

/* Where a record of total bytes goes: the buffer while it stays within the
 * bound (room reserved), else the overflow file, so that no record is split
 * between them.  *spill says which; false when neither can take it. */
bool begin_record(DXF_REPLAY *r, size_t total, bool *spill)
{
    *spill = r->spill != nullptr || r->size + total > replay_bound;
    if (!*spill) return reserve(r, total);
    if (r->spill == nullptr) {
        r->spill = new_temp_file();
        if (r->spill == nullptr) return false;
        r->spill_size = 0;
    }
    return true;
}

bool put_spill(DXF_REPLAY *r, const void *bytes, size_t n)
{
    if (std::fwrite(bytes, 1, n, r->spill) != n) return false;
    r->spill_size += n;
    return true;
}

/* n bytes of the record begun (room in the buffer is reserved). */
inline bool put(DXF_REPLAY *r, bool spill, const void *bytes, size_t n)
{
    if (spill) return put_spill(r, bytes, n);
    std::memcpy(r->bytes + r->size, bytes, n);
    r->size += n;
    return true;
}

bool get_spill(DXF_REPLAY *r, void *out, size_t n)
{
    if (r->spill == nullptr || r->spill_size - r->spill_read < n) return false;
    if (std::fread(out, 1, n, r->spill) != n) return false;
    r->spill_read += n;
    return true;
}

/* The next n bytes of the records: from the buffer, then from the file.
 * False when fewer are left. */
inline bool get(DXF_REPLAY *r, void *out, size_t n)
{
    if (r->at >= r->size) return get_spill(r, out, n);
    if (r->size - r->at < n) return false;
    std::memcpy(out, r->bytes + r->at, n);
    r->at += n;
    return true;
}

void free_replay(DXF_REPLAY *r)
{
    if (r->spill) std::fclose(r->spill);
    if (r->bytes) K_FREE(r->bytes, "dxf replay");
    K_FREE(r, "dxf replay");
}

} // namespace

FILE *dxf_temp_file(void)
{
    return new_temp_file();
}

DXF_REPLAY *dxf_replay_open(void)
{
    if (dxf.queue.spare_count > 0) return dxf.queue.spare[--dxf.queue.spare_count];
    return (DXF_REPLAY *)K_CALLOC(1, sizeof(DXF_REPLAY), "dxf replay");
}

void dxf_replay_done(DXF_REPLAY *r)
{
    if (r == nullptr) return;
    if (r->spill) std::fclose(r->spill);
    r->spill = nullptr;
    r->spill_size = r->spill_read = 0;
    r->size = r->at = 0;
    if (r->cap > spare_keep && r->bytes) {
        K_FREE(r->bytes, "dxf replay");
        r->bytes = nullptr;
        r->cap = 0;
    }
    if (dxf.queue.spare_count < spare_max) dxf.queue.spare[dxf.queue.spare_count++] = r;
    else free_replay(r);
}

short dxf_replay_seal(DXF_REPLAY *r)
{
    if (r == nullptr) return 0;
    r->at = 0;
    r->spill_read = 0;
    if (r->spill) {
        if (std::fflush(r->spill) != 0) return 0;
        std::rewind(r->spill);
        std::clearerr(r->spill);
    }
    return 1;
}

DXF_REPLAY_POS dxf_replay_tell(const DXF_REPLAY *r)
{
    DXF_REPLAY_POS p{};
    if (r != nullptr) {
        p.at = r->at;
        p.spill_read = r->spill_read;
    }
    return p;
}

short dxf_replay_seek(DXF_REPLAY *r, DXF_REPLAY_POS p)
{
    if (r == nullptr || p.at > r->size || p.spill_read > r->spill_size) return 0;
    if (r->spill && kplat_fseek64(r->spill, (int64_t)p.spill_read, SEEK_SET) != 0) return 0;
    r->at = p.at;
    r->spill_read = p.spill_read;
    return 1;
}

void dxf_replay_close_spares(void)
{
    while (dxf.queue.spare_count > 0) free_replay(dxf.queue.spare[--dxf.queue.spare_count]);
}

void dxf_replay_set_bound(size_t bytes)
{
    replay_bound = bytes ? bytes : default_bound;
}

short dxf_replay_write(DXF_REPLAY *r, const K_ELEMENT *element, const K_ELEMENT_ATTRIB *attr)
{
    if (r == nullptr || element == nullptr || attr == nullptr) return 0;
    short type = element->type;
    /* An empty element has nothing to replay. */
    if (type == KELEM_EMPTY) return 1;
    bool spill = false;
    if (type != KELEM_POLYLINE) {
        if (!begin_record(r, sizeof type + sizeof element->primitive + sizeof *attr, &spill)) return 0;
        return put(r, spill, &type, sizeof type) && put(r, spill, element->primitive, sizeof element->primitive) &&
               put(r, spill, attr, sizeof *attr);
    }
    const List<K_POINT> *pts = element->polyline.points;
    int32_t n = pts ? (int32_t)(pts->next_free() - 1) : 0;
    bool closed = element->polyline.closed && n > 0;
    int32_t count = n + (closed ? 1 : 0);
    if (!begin_record(r, sizeof type + sizeof count + (size_t)count * sizeof(K_POINT) + sizeof *attr, &spill) ||
        !put(r, spill, &type, sizeof type) || !put(r, spill, &count, sizeof count))
        return 0;
    K_POINT p{}, first{};
    for (int32_t i = 1; i <= n; i++) {
        /* A missing point still fills its place, so the record keeps the
         * length it was given room for. */
        bool got = pts->get((unsigned long)i, &p) != 0;
        if (!put(r, spill, &p, sizeof p) || !got) return 0;
        if (i == 1) first = p;
    }
    if (closed && !put(r, spill, &first, sizeof first)) return 0;
    return put(r, spill, attr, sizeof *attr) ? 1 : 0;
}

short dxf_replay_read(DXF_REPLAY *r, K_ELEMENT *element, K_ELEMENT_ATTRIB *attr)
{
    if (r == nullptr) return -1;
    if (r->at >= r->size && (r->spill == nullptr || r->spill_read >= r->spill_size)) return 0;
    short type = 0;
    if (!get(r, &type, sizeof type)) return -1;
    if (type == KELEM_POLYLINE) {
        int32_t count = 0;
        if (!get(r, &count, sizeof count) || count < 0 || count > max_replay_points) return -1;
        /* The element's own list, filled here and handed over whole (an
         * empty record leaves the element's points as they were). */
        List<K_POINT> *pts = new (std::nothrow) List<K_POINT>((unsigned long)count + 2);
        if (pts == nullptr) return -1;
        for (int32_t i = 0; i < count; i++) {
            K_POINT p;
            if (!get(r, &p, sizeof p) || !pts->append(p)) {
                delete pts;
                return -1;
            }
        }
        if (count > 0) {
            delete element->polyline.points;
            element->polyline.points = pts;
            element->polyline.closed = 0;
        } else {
            delete pts;
        }
    } else if (!get(r, element->primitive, sizeof element->primitive)) {
        return -1;
    }
    K_ELEMENT_ATTRIB a;
    if (!get(r, &a, sizeof a)) return -1;
    element->type = type;
    *attr = a;
    return 1;
}
