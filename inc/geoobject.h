/* geoobject.h: the element classes (kelmlib/user_ele.cpp): GeoObject, the
 * interface of every curve-like element object (Polyline, Spline and the
 * host's own elements), UserDefElement, the base of host-defined elements
 * with its data buffer, and UserDefID, the reference to a user-defined
 * element that every element record carries.
 *
 * GeoObject's operations keep a fixed order (the slots of its table), from
 * DebugOutput to SaveToStruct; the virtual destructor comes after them, so
 * that deleting through a base pointer runs the derived destructor without
 * moving any operation.
 *
 * User buffers: a buffer is a block of the traced allocator holding values
 * packed by a format (below).  Elements that share a buffer (copies, clones
 * made by UserDefID::Set, SetBuffer with another element's buffer) share it
 * by reference count: the last element that lets go of it frees it. */
#ifndef GEOOBJECT_H
#define GEOOBJECT_H

#include "kelm_base.h"
#include "krecords.h"
#include "list.h"
#include "matst.h"

/* The value of the buffer letter t: a record of 28 bytes, passed by value. */
typedef struct K_UDE_RECORD {
    unsigned char bytes[28];
} K_UDE_RECORD;

class KELM_API GeoObject {
public:
    GeoObject() {}
    /* A GeoObject has no data: copies copy nothing and keep their class. */
    GeoObject(const GeoObject &) {}
    GeoObject &operator=(const GeoObject &) { return *this; }

    /* Statuses as each implementing class documents them. */
    virtual void DebugOutput(const char *label) = 0;                          /*  0 */
    virtual void bbox(K_BOUNDS *box) const = 0;                               /*  1 */
    virtual short coplaner(K_WORKPLANE *wp) const = 0;                        /*  2 */
    virtual short coplaner(K_PLANE *plane) const = 0;                         /*  3 */
    virtual short frenet_frame(double t, K_FRENET_FRAME *frame) = 0;          /*  4 */
    virtual short get_points(List<K_POINT> *out) = 0;                         /*  5 */
    virtual short get_start_end_point(K_POINT *start, K_POINT *end) = 0;      /*  6 */
    virtual void get_virtual_parametric_point(double t, K_POINT *p, double *t_out) = 0; /* 7 */
    virtual double length(K_POINT *from, K_POINT *to) = 0;                    /*  8 */
    virtual short matst_transform(K_MATRIXSTACK *ms, short mode, segment_callback out) = 0; /* 9 */
    virtual short mat_transform(K_MATRIX *m) = 0;                             /* 10 */
    virtual short plane(K_PLANE *out) const = 0;                              /* 11 */
    virtual short point_derivatives(double t, K_POINT *p, K_VECTOR *first,
                                    K_VECTOR *second) = 0;                    /* 12 */
    virtual short project_onto_plane(K_PLANE *plane) = 0;                     /* 13 */
    /* The element's project_onto_plane of the plane through the work plane's
     * origin with its Z axis as normal, and its result. */
    virtual short project_onto_workplane(K_WORKPLANE *wp);                    /* 14 */
    virtual short project_point_onto(K_POINT *p, K_POINT *foot, double *dist, double *t,
                                     short *spans) = 0;                       /* 15 */
    virtual short project_point_on(double value, K_POINT *p, double *t) = 0;  /* 16 */
    virtual void reverse() = 0;                                               /* 17 */
    virtual short validate(short mode) = 0;                                   /* 18 */
    /* Takes the element's data from a caller's structure; here nothing. */
    virtual void SaveToStruct(void *data);                                    /* 19 */

    virtual ~GeoObject();
};

/* Buffer formats: one letter per value, the values packed in format order
 * without alignment:
 *   P p V v  24 bytes  a K_POINT / K_VECTOR      (by value / pointer to one)
 *   a b       1        a char (passed as int)    (pointer to char)
 *   c i       2        a short (passed as int)   (pointer to short)
 *   d         8        a double                  (pointer to double)
 *   k l       4        a long (stored as 32 bits) (pointer to int32_t)
 *   t        28        a K_UDE_RECORD            (pointer to one)
 *   s         4 + 2 (n + 1)  a kchar string of n units: its length as 32
 *                      bits, then the units with the terminating 0
 *                      (pointer to a kchar array that takes them all)
 * The first column is what SaveToBuffer takes for each letter, the last
 * what LoadFromBuffer takes. */

/* The buffer size of a format: the sum of the letters' sizes, s counted as
 * an empty string (6 bytes); -1 at the first unknown letter (also when the
 * sum does not fit in a short). */
KELM_API short GetFormatSize(const char *format);

class KELM_API UserDefElement : public GeoObject {
public:
    UserDefElement() : buffer(NULL) {}
    /* Copies share the buffer. */
    UserDefElement(const UserDefElement &src);
    UserDefElement &operator=(const UserDefElement &src);
    /* Lets go of the buffer (freed when no other element holds it). */
    ~UserDefElement() override;

    /* Slots 0-18: stubs that report success (1, length 1.0) and do
     * nothing; a host class overrides what it supports. */
    void DebugOutput(const char *label) override;
    void bbox(K_BOUNDS *box) const override;
    short coplaner(K_WORKPLANE *wp) const override;
    short coplaner(K_PLANE *plane) const override;
    short frenet_frame(double t, K_FRENET_FRAME *frame) override;
    short get_points(List<K_POINT> *out) override;
    short get_start_end_point(K_POINT *start, K_POINT *end) override;
    void get_virtual_parametric_point(double t, K_POINT *p, double *t_out) override;
    double length(K_POINT *from, K_POINT *to) override;
    short matst_transform(K_MATRIXSTACK *ms, short mode, segment_callback out) override;
    short mat_transform(K_MATRIX *m) override;
    short plane(K_PLANE *out) const override;
    short point_derivatives(double t, K_POINT *p, K_VECTOR *first, K_VECTOR *second) override;
    short project_onto_plane(K_PLANE *plane) override;
    short project_point_onto(K_POINT *p, K_POINT *foot, double *dist, double *t,
                             short *spans) override;
    short project_point_on(double value, K_POINT *p, double *t) override;
    void reverse() override;
    short validate(short mode) override;

    /* A new default element of this class from the heap (no buffer); NULL
     * when memory runs out.  A host class returns its own class. */
    virtual UserDefElement *Clone();                                          /* 20 */
    virtual void Reset();                                                     /* 21 */
    virtual void CopyToBuffer();                                              /* 22 */
    /* 0: nothing is supported. */
    virtual long IsSupported(unsigned long what);                             /* 23 */

    void *GetBuffer() const { return buffer; }
    /* Makes p (a block of the traced allocator, or another element's
     * buffer) this element's buffer, shared with whoever holds it; the
     * buffer held before is let go of. */
    void SetBuffer(void *p);
    /* Lets go of the buffer (freed through the traced allocator when no
     * other element holds it); the element is left without one.  Nothing
     * happens without a buffer. */
    void ResetBuffer();
    /* Packs the values of format into a new zero-filled buffer sized from
     * the values, which replaces the one held before.  Letters outside the
     * table take no value.  When memory runs out nothing changes. */
    void SaveToBuffer(const char *format, ...);
    /* Unpacks the buffer by format into the pointers given; letters outside
     * the table are skipped and take no pointer.  1 when read; 0, with
     * nothing written, without a buffer or when the format asks for more
     * bytes than the buffer holds. */
    short LoadFromBuffer(const char *format, ...);

private:
    void *buffer;
};

/* The user-defined element of an element record: the host's identifier and
 * the element object, owned by this reference alone. */
class KELM_API UserDefID {
public:
    UserDefID() : id(0), element(NULL) {}
    /* A copy gets its own clone of the element (sharing its buffer), as Set
     * makes it. */
    UserDefID(const UserDefID &src);
    UserDefID &operator=(const UserDefID &src);
    /* Destroys the element when there is one. */
    ~UserDefID();

    /* id = id; the element becomes a clone of e sharing e's buffer (NULL
     * when e is NULL or the clone cannot be made); the element held before
     * is destroyed. */
    void Set(unsigned long new_id, UserDefElement *e);
    unsigned long GetID() const { return id; }
    void SetID(unsigned long new_id) { id = new_id; }
    UserDefElement *GetClassPtr() const { return element; }

private:
    unsigned long id;
    UserDefElement *element;
};

#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(UserDefID) == 8, "UserDefID size");
static_assert(sizeof(UserDefElement) == 8, "UserDefElement size");
#endif

#endif
