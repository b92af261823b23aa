/* iges_ruled_rails.h: the rails of a ruled surface that are parametric
 * spline curves (iges_ruled_rails.cpp). */
#ifndef IGES_RULED_RAILS_H
#define IGES_RULED_RAILS_H

#include "iges_paras_data.h"
#include "kelm_paras.h"

/* Takes the parametric spline curve that p carries (class 2007) into rail
 * 0 or 1 of the ruled surface rd, as a captured curve piece with its own
 * copy of the breakpoints and coefficients.  IGES_DONE, or IGES_NO_MEMORY
 * (message 44 logged). */
short iges_ruled_take_pspline(IGES_RULED_DATA *rd, int rail, const K_PARAS *p);

/* Frees the pieces of both rails. */
void iges_ruled_free_psplines(IGES_RULED_DATA *rd);

#endif
