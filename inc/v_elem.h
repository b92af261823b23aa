/* v_elem.h: K_ELEMENT, the record that carries any element kind
 * (kelmlib/v_elem.cpp): a type code, a Spline and a Polyline (used by the
 * spline and polyline kinds), a UserDefID (the user-defined kind) and a
 * union of the primitive records.
 *
 * Type codes and the member that holds the element:
 *    0 empty            (none)          7 elliptical arc  ellipticalarc
 *    1 point            point          14 text            text
 *    2 segment          segm           19 spline          spline
 *    3 line (infinite)  line           20 polyline        polyline
 *    4 circle           circle         21 user-defined    user
 *    5 arc              arc
 *    6 ellipse          ellipse
 * Other codes are the host's; library functions treat a code they do not
 * handle as unsupported.  The union's bytes beyond the active member are
 * unspecified.
 *
 * Ownership: the element owns its spline, polyline and the object that
 * user refers to; it does not own the wide string a text points to
 * (copies share the pointer, and whoever filled the element frees it).
 * Changing type clears nothing: a former spline stays in `spline` until the
 * element is destroyed or the spline rebuilt.
 *
 * Layout: the host exchanges the record as it is in memory.  In the 32-bit
 * Windows build: 296 bytes, type at 0, spline at 4, polyline at 100, user
 * at 112, the union (176 bytes) at 120.  64-bit builds use natural
 * alignment (the union grows with K_TEXT's pointer). */
#ifndef V_ELEM_H
#define V_ELEM_H

#include "kelm_base.h"
#include "krecords.h"
#include "geoobject.h"
#include "bspline.h"
#include "polyline.h"

/* The codes of K_ELEMENT.type that the host protocol gives a name; the
 * table above says which member holds each.  Codes the host adds are
 * carried as numbers. */
enum K_ELEMENT_TYPE {
    KELEM_EMPTY = 0,
    KELEM_POINT = 1,
    KELEM_SEGMENT = 2,
    KELEM_LINE = 3,             /* infinite */
    KELEM_CIRCLE = 4,
    KELEM_ARC = 5,
    KELEM_ELLIPSE = 6,
    KELEM_ELLIPTICAL_ARC = 7,
    KELEM_TEXT = 14,
    KELEM_DIMENSION = 15,       /* the element record of a dimension's start */
    KELEM_SPLINE = 19,
    KELEM_POLYLINE = 20,
    KELEM_USER = 21
};

class KELM_API K_ELEMENT {
public:
    short type;
    Spline spline;
    Polyline polyline;
    UserDefID user;
    union {
        K_POINT point;
        K_SEGM segm;
        K_LINE line;
        K_CIRCLE circle;
        K_ARC arc;
        K_ELLIPSE ellipse;
        K_ELLIPTICALARC ellipticalarc;
        K_TEXT text;
        unsigned char primitive[sizeof(K_TEXT)]; /* the whole union, for copies */
    };

    /* Empty: type 0, spline, polyline and user empty, the union not
     * initialised. */
    K_ELEMENT();
    /* type and the whole union copied; the spline only for type 19 and the
     * polyline only for type 20 (deep copies); user stays empty. */
    K_ELEMENT(const K_ELEMENT &src);
    /* Nothing for the element itself; else type and the union copied, the
     * spline assigned for type 19 and the polyline for type 20.  user and
     * the members not assigned keep what they held. */
    K_ELEMENT &operator=(const K_ELEMENT &src);
    /* Destroys user (deleting its element), then polyline, then spline. */
    ~K_ELEMENT();

    /* Type 19: the spline's debug output; type 20: the polyline's; any
     * other type one line "<label> : K_ELEMENT <type>" (development mode
     * only). */
    void DebugOutput(const char *label);
};

#if defined(_WIN32) && !defined(_WIN64)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(sizeof(K_ELEMENT) == 296, "K_ELEMENT size");
static_assert(offsetof(K_ELEMENT, type) == 0, "K_ELEMENT.type");
static_assert(offsetof(K_ELEMENT, spline) == 4, "K_ELEMENT.spline");
static_assert(offsetof(K_ELEMENT, polyline) == 100, "K_ELEMENT.polyline");
static_assert(offsetof(K_ELEMENT, user) == 112, "K_ELEMENT.user");
static_assert(offsetof(K_ELEMENT, point) == 120, "K_ELEMENT union");
static_assert(sizeof(((K_ELEMENT *)0)->primitive) == 176, "K_ELEMENT union size");
#pragma GCC diagnostic pop
#endif

#endif
