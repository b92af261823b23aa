/* iges_paras_fill.h: what the delivery writes into a parametric record and
 * into the host's current-placement header just before the host reads them
 * (iges_paras_fill.cpp). */
#ifndef IGES_PARAS_FILL_H
#define IGES_PARAS_FILL_H

#include <stdint.h>

#include "iges_import.h"
#include "kelm_paras.h"

/* The current-placement header the host reads beside a parametric record:
 * view index 0, and the origin and scale of the last drawing placement of
 * the record's entity (placements, as published to the host); origin 0 and
 * scale 1.0 when the entity has none. */
void iges_paras_current_placement(K_VIEW_PLACEMENT *current, const IGES_PLACEMENTS *placements);

/* An offset surface's payload takes host id 1 of the surface it offsets
 * (the parametric record delivered just before it). */
void iges_paras_offset_reference(K_PARAS *p, int32_t host_id1);

/* Surfaces built from curves (classes 2000, 2004, 2005 and 2006) carry the
 * converter's parameter-space flag: 1 while curves are read in parameter
 * space (curve-on-surface mode 5), else 0.  Other classes are left alone. */
void iges_paras_parameter_space(K_PARAS *p, int16_t cos_mode);

#endif
