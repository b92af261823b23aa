/* v_elem.cpp: the element record K_ELEMENT (v_elem.h): construction, the
 * copy rules and the debug output.  What an element does is left to the
 * functions that take it (geometry.h) and to its spline and polyline. */
#include "v_elem.h"

#include <string.h>

#include "kmem.h"

K_ELEMENT::K_ELEMENT() : type(0) {}

K_ELEMENT::K_ELEMENT(const K_ELEMENT &src) : type(src.type)
{
    memcpy(primitive, src.primitive, sizeof primitive);
    if (type == 19) spline = src.spline;
    if (type == 20) polyline = src.polyline;
}

K_ELEMENT &K_ELEMENT::operator=(const K_ELEMENT &src)
{
    if (this == &src) return *this;
    type = src.type;
    memcpy(primitive, src.primitive, sizeof primitive);
    if (type == 19) spline = src.spline;
    if (type == 20) polyline = src.polyline;
    return *this;
}

/* Members are destroyed in reverse order of declaration: user, polyline,
 * spline. */
K_ELEMENT::~K_ELEMENT() {}

void K_ELEMENT::DebugOutput(const char *label)
{
    if (type == 19)
        spline.DebugOutput(label);
    else if (type == 20)
        polyline.DebugOutput(label);
    else
        debug_printf("%s : K_ELEMENT %d\n", label ? label : "", (int)type);
}
