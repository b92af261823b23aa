/* user_ele.cpp: the element classes GeoObject, UserDefElement and
 * UserDefID, declared in inc/geoobject.h: the two operations GeoObject
 * implements itself, the stubs and buffer format of UserDefElement, the
 * reference counts of shared buffers, and the single-owner element
 * reference.  Polyline and Spline implement GeoObject in their own files. */
#include <stdarg.h>
#include <string.h>

#include "geoobject.h"
#include "kmem.h"
#include "kplatform.h"

/* ------------------------------------------------------------ GeoObject */

short GeoObject::project_onto_workplane(K_WORKPLANE *wp)
{
    K_PLANE pl;
    pl.point = wp->origin;
    pl.normal = wp->z_axis;
    return project_onto_plane(&pl);
}

void GeoObject::SaveToStruct(void *) {}

GeoObject::~GeoObject() {}

/* ------------------------------------------------------------ shared buffers
 * Every buffer held by an element is counted here: an open-addressing table
 * (linear probing, at most half full) from the block to the number of
 * elements holding it.  The table is allocated with the first buffer and
 * freed with the last.  A block handed to SetBuffer that the table could
 * not take in (no memory) is held uncounted, also by the copies made of its
 * holder, and never freed by an element: a leak rather than a double free.
 * SaveToBuffer frees such a new buffer and keeps the old one. */

typedef struct BUFFER_REF {
    void *block;
    unsigned long holders;
} BUFFER_REF;

static struct {
    BUFFER_REF *slots;
    unsigned long size;        /* a power of two, or 0 */
    unsigned long used;
} ude_refs = {NULL, 0, 0};

static unsigned long ref_home(const void *p, unsigned long size)
{
    uint64_t h = (uint64_t)(uintptr_t)p;
    h ^= h >> 29;
    h *= 0x9E3779B97F4A7C15ull;
    return (unsigned long)(h >> 32) & (size - 1);
}

/* The slot of p, or of the empty slot where it would go. */
static unsigned long ref_find(const void *p)
{
    unsigned long i = ref_home(p, ude_refs.size);
    while (ude_refs.slots[i].block && ude_refs.slots[i].block != p) i = (i + 1) & (ude_refs.size - 1);
    return i;
}

static int ref_grow(void)
{
    unsigned long size = ude_refs.size ? ude_refs.size * 2 : 16;
    if (size > 0x10000000ul) return 0;
    BUFFER_REF *slots = (BUFFER_REF *)K_CALLOC((unsigned int)size, sizeof(BUFFER_REF), "user buffers");
    if (slots == NULL) return 0;
    BUFFER_REF *old = ude_refs.slots;
    unsigned long old_size = ude_refs.size;
    ude_refs.slots = slots;
    ude_refs.size = size;
    for (unsigned long i = 0; i < old_size; i++)
        if (old[i].block) ude_refs.slots[ref_find(old[i].block)] = old[i];
    if (old) K_FREE(old, "user buffers");
    return 1;
}

/* One more holder of p: 1, or 0 when p is new and the table cannot take
 * it in (p is then held uncounted).  A block counted already always gets
 * its holder, also without memory, or its count would run out while it is
 * still held.  A block that is not counted is taken in only when adopt is
 * set (a new block); a copy of an element holding it uncounted holds it
 * uncounted too, since counting it now would count one of two holders. */
static int ref_acquire(void *p, int adopt)
{
    if (p == NULL) return 1;
    if (ude_refs.size) {
        unsigned long i = ref_find(p);
        if (ude_refs.slots[i].block == p) {
            ude_refs.slots[i].holders++;
            return 1;
        }
    }
    if (!adopt) return 1;
    if ((ude_refs.used + 1) * 2 > ude_refs.size && !ref_grow()) return 0;
    unsigned long i = ref_find(p);
    ude_refs.slots[i].block = p;
    ude_refs.slots[i].holders = 1;
    ude_refs.used++;
    return 1;
}

/* One holder less of p; the last one frees it. */
static void ref_release(void *p)
{
    if (p == NULL || ude_refs.size == 0) return;
    unsigned long i = ref_find(p);
    if (ude_refs.slots[i].block == NULL) return;   /* held uncounted */
    if (--ude_refs.slots[i].holders > 0) return;
    K_FREE(p, "user buffer");
    /* Remove the slot and move later members of its run back, so that
     * every member stays reachable from its home slot. */
    unsigned long mask = ude_refs.size - 1, hole = i, j = i;
    ude_refs.slots[hole].block = NULL;
    for (;;) {
        j = (j + 1) & mask;
        if (ude_refs.slots[j].block == NULL) break;
        unsigned long home = ref_home(ude_refs.slots[j].block, ude_refs.size);
        /* j may move into the hole when its home does not lie in (hole, j]. */
        if (((j - home) & mask) >= ((j - hole) & mask)) {
            ude_refs.slots[hole] = ude_refs.slots[j];
            ude_refs.slots[j].block = NULL;
            hole = j;
        }
    }
    if (--ude_refs.used == 0) {
        K_FREE(ude_refs.slots, "user buffers");
        ude_refs.slots = NULL;
        ude_refs.size = 0;
    }
}

/* ------------------------------------------------------------ formats */

/* Bytes of a letter; 0 for the string letter, -1 for an unknown one. */
static int letter_size(char c)
{
    switch (c) {
    case 'P': case 'p': case 'V': case 'v': return 24;
    case 'a': case 'b': return 1;
    case 'c': case 'i': return 2;
    case 'd': return 8;
    case 'k': case 'l': return 4;
    case 't': return (int)sizeof(K_UDE_RECORD);
    case 's': return 0;
    default: return -1;
    }
}

/* The string letter: its length as 32 bits, then the units and a 0. */
#define STRING_HEAD 4

static size_t kchar_len(const kchar *s)
{
    size_t n = 0;
    if (s)
        while (s[n]) n++;
    return n;
}

short GetFormatSize(const char *format)
{
    long total = 0;
    for (const char *f = format; *f; f++) {
        int n = letter_size(*f);
        if (n < 0) return -1;
        total += (*f == 's') ? STRING_HEAD + 2 : n;
        if (total > 32767) return -1;
    }
    return (short)total;
}

/* ------------------------------------------------------------ UserDefElement */

UserDefElement::UserDefElement(const UserDefElement &src) : GeoObject(src), buffer(src.buffer)
{
    ref_acquire(buffer, 0);
}

UserDefElement &UserDefElement::operator=(const UserDefElement &src)
{
    if (this != &src && buffer != src.buffer) {
        ref_acquire(src.buffer, 0);
        ref_release(buffer);
        buffer = src.buffer;
    }
    return *this;
}

UserDefElement::~UserDefElement()
{
    ref_release(buffer);
}

void UserDefElement::DebugOutput(const char *) {}
void UserDefElement::bbox(K_BOUNDS *) const {}
short UserDefElement::coplaner(K_WORKPLANE *) const { return 1; }
short UserDefElement::coplaner(K_PLANE *) const { return 1; }
short UserDefElement::frenet_frame(double, K_FRENET_FRAME *) { return 1; }
short UserDefElement::get_points(List<K_POINT> *) { return 1; }
short UserDefElement::get_start_end_point(K_POINT *, K_POINT *) { return 1; }
void UserDefElement::get_virtual_parametric_point(double, K_POINT *, double *) {}
double UserDefElement::length(K_POINT *, K_POINT *) { return 1.0; }
short UserDefElement::matst_transform(K_MATRIXSTACK *, short, segment_callback) { return 1; }
short UserDefElement::mat_transform(K_MATRIX *) { return 1; }
short UserDefElement::plane(K_PLANE *) const { return 1; }
short UserDefElement::point_derivatives(double, K_POINT *, K_VECTOR *, K_VECTOR *) { return 1; }
short UserDefElement::project_onto_plane(K_PLANE *) { return 1; }
short UserDefElement::project_point_onto(K_POINT *, K_POINT *, double *, double *, short *)
{
    return 1;
}
short UserDefElement::project_point_on(double, K_POINT *, double *) { return 1; }
void UserDefElement::reverse() {}
short UserDefElement::validate(short) { return 1; }

UserDefElement *UserDefElement::Clone()
{
    return new (std::nothrow) UserDefElement();
}

void UserDefElement::Reset() {}
void UserDefElement::CopyToBuffer() {}
long UserDefElement::IsSupported(unsigned long) { return 0; }

void UserDefElement::SetBuffer(void *p)
{
    if (p == buffer) return;
    ref_acquire(p, 1);
    ref_release(buffer);
    buffer = p;
}

void UserDefElement::ResetBuffer()
{
    ref_release(buffer);
    buffer = NULL;
}

void UserDefElement::SaveToBuffer(const char *format, ...)
{
    /* The size, from the letters and the strings passed. */
    size_t size = 0;
    va_list ap;
    va_start(ap, format);
    for (const char *f = format; *f; f++) {
        switch (*f) {
        case 'P': case 'p': case 'V': case 'v': (void)va_arg(ap, K_POINT); size += 24; break;
        case 'a': case 'b': case 'c': case 'i': (void)va_arg(ap, int); size += (size_t)letter_size(*f); break;
        case 'd': (void)va_arg(ap, double); size += 8; break;
        case 'k': case 'l': (void)va_arg(ap, long); size += 4; break;
        case 't': (void)va_arg(ap, K_UDE_RECORD); size += sizeof(K_UDE_RECORD); break;
        case 's': size += STRING_HEAD + 2 * (kchar_len(va_arg(ap, const kchar *)) + 1); break;
        default: break;
        }
        if (size > 0x7FFFFFFFu) {
            va_end(ap);
            return;
        }
    }
    va_end(ap);

    unsigned char *b = (unsigned char *)K_CALLOC(1, (unsigned int)(size ? size : 1), "user buffer");
    if (b == NULL) return;
    unsigned char *w = b;
    va_start(ap, format);
    for (const char *f = format; *f; f++) {
        switch (*f) {
        case 'P': case 'p': case 'V': case 'v': {
            K_POINT v = va_arg(ap, K_POINT);
            memcpy(w, &v, 24);
            w += 24;
            break;
        }
        case 'a': case 'b': {
            char v = (char)va_arg(ap, int);
            *w++ = (unsigned char)v;
            break;
        }
        case 'c': case 'i': {
            short v = (short)va_arg(ap, int);
            memcpy(w, &v, 2);
            w += 2;
            break;
        }
        case 'd': {
            double v = va_arg(ap, double);
            memcpy(w, &v, 8);
            w += 8;
            break;
        }
        case 'k': case 'l': {
            int32_t v = (int32_t)va_arg(ap, long);
            memcpy(w, &v, 4);
            w += 4;
            break;
        }
        case 't': {
            K_UDE_RECORD v = va_arg(ap, K_UDE_RECORD);
            memcpy(w, &v, sizeof v);
            w += sizeof v;
            break;
        }
        case 's': {
            const kchar *s = va_arg(ap, const kchar *);
            uint32_t n = (uint32_t)kchar_len(s);
            memcpy(w, &n, STRING_HEAD);
            w += STRING_HEAD;
            if (n) memcpy(w, s, 2 * (size_t)n);
            w += 2 * ((size_t)n + 1);   /* the terminating 0 is already there */
            break;
        }
        default:
            break;
        }
    }
    va_end(ap);
    /* A new buffer the table cannot count would never be freed, and a later
     * copy would count it once for two holders: keep the old one. */
    if (!ref_acquire(b, 1)) {
        K_FREE(b, "user buffer");
        return;
    }
    ref_release(buffer);
    buffer = b;
}

/* 1 when the values of format fit in a buffer of size bytes, the string
 * lengths read from it; 0 when they do not. */
static int format_fits(const unsigned char *b, size_t size, const char *format)
{
    size_t at = 0;
    for (const char *f = format; *f; f++) {
        int n = letter_size(*f);
        if (n < 0) continue;
        if (*f == 's') {
            uint32_t len;
            if (size - at < STRING_HEAD) return 0;
            memcpy(&len, b + at, STRING_HEAD);
            at += STRING_HEAD;
            if ((size - at) / 2 < (size_t)len + 1) return 0;
            at += 2 * ((size_t)len + 1);
        } else {
            if (size - at < (size_t)n) return 0;
            at += (size_t)n;
        }
    }
    return 1;
}

short UserDefElement::LoadFromBuffer(const char *format, ...)
{
    size_t size;
    if (buffer == NULL || !kplat_pool_block_size(buffer, &size)) return 0;
    const unsigned char *r = (const unsigned char *)buffer;
    /* Every read is checked against the block first, so a format that asks
     * for more than was saved (or a damaged string length) writes nothing. */
    if (!format_fits(r, size, format)) return 0;
    va_list ap;
    va_start(ap, format);
    for (const char *f = format; *f; f++) {
        int n = letter_size(*f);
        if (n < 0) continue;
        void *dst = va_arg(ap, void *);
        if (*f == 's') {
            uint32_t len;
            memcpy(&len, r, STRING_HEAD);
            r += STRING_HEAD;
            size_t bytes = 2 * ((size_t)len + 1);
            if (dst) memcpy(dst, r, bytes);
            r += bytes;
        } else {
            if (dst) memcpy(dst, r, (size_t)n);
            r += n;
        }
    }
    va_end(ap);
    return 1;
}

/* ------------------------------------------------------------ UserDefID */

UserDefID::UserDefID(const UserDefID &src) : id(0), element(NULL)
{
    Set(src.id, src.element);
}

UserDefID &UserDefID::operator=(const UserDefID &src)
{
    if (this != &src) Set(src.id, src.element);
    return *this;
}

UserDefID::~UserDefID()
{
    delete element;
}

void UserDefID::Set(unsigned long new_id, UserDefElement *e)
{
    UserDefElement *clone = NULL;
    if (e != NULL) {
        clone = e->Clone();
        /* The clone shares e's buffer as a copy does (a buffer e holds
         * uncounted stays uncounted). */
        if (clone != NULL) clone->UserDefElement::operator=(*e);
    }
    /* e may be the element held so far: destroy it only after cloning. */
    delete element;
    id = new_id;
    element = clone;
}
