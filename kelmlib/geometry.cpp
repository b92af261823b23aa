/* geometry.cpp: primitive geometry on the records of krecords.h
 * (geometry.h): angle normalisation, conversions, intersections,
 * projections, extents, bounding boxes and distances.
 *
 * Vector algebra is vectors.cpp's; matrices are matrix.cpp's. */
#include "geometry.h"

#include <cmath>

#include "bit_bob.h"

static const double K_TWO_PI = 6.283185307179586476925286766559;

/* ------------------------------------------------------------ angles */

void ang0_2pi(double *angle)
{
    double a = *angle;
    if (!std::isfinite(a)) return; /* no number of turns would bring it in range */
    /* Far outside the range, adding or subtracting turns one at a time would
     * take long (or never end once a turn is below the value's precision). */
    if (std::fabs(a) > 1000.0 * K_TWO_PI) a = std::fmod(a, K_TWO_PI);
    while (toll_testa(a) < 0.0) a += K_TWO_PI;
    while (a > K_TWO_PI) a -= K_TWO_PI;
    *angle = a;
}

/* ------------------------------------------------------------ distances */

double dist_PL2D(const K_POINT2D *p, const K_LINE2D *line)
{
    return toll_testp((line->point.x - p->x) * line->direction.y -
                      line->direction.x * (line->point.y - p->y));
}
