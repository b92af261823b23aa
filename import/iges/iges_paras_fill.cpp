/* iges_paras_fill.cpp: the last fields of a parametric record and of the
 * current-placement header, filled at delivery (iges_paras_fill.h).
 *
 * The host reads the current-placement header whenever it takes a
 * parametric record, to place the record's object in the drawing view the
 * entity is shown in.  It is refreshed from the placements handed over
 * with that record, so it never carries the origin or scale of an earlier
 * entity. */
#include "iges_paras_fill.h"

#include "iges_paras_data.h"

void iges_paras_current_placement(K_VIEW_PLACEMENT *current, const IGES_PLACEMENTS *placements)
{
    if (current == NULL) return;
    current->view_index = 0;
    current->origin.x = current->origin.y = current->origin.z = 0.0;
    current->view_scale = 1.0;
    if (placements == NULL || placements->list == NULL || placements->count <= 0) return;
    const K_VIEW_PLACEMENT *last = &placements->list[placements->count - 1];
    current->origin = last->origin;
    current->view_scale = last->view_scale;
}

void iges_paras_parameter_space(K_PARAS *p, int16_t cos_mode)
{
    if (p == NULL) return;
    const int slot = k_paras_slot(p->class_id);
    void *payload = slot >= 0 ? p->payload[slot] : NULL;
    if (payload == NULL) return;
    const int16_t flag = cos_mode == IGES_MODE_PARAMETER_SPACE ? 1 : 0;
    switch (p->class_id) {
    case 2000: ((IGES_NURBS_SURFACE_DATA *)payload)->parameter_space = flag; break;
    case 2004: ((IGES_PSURFACE_DATA *)payload)->parameter_space = flag; break;
    case 2005: ((IGES_SWEEP_DATA *)payload)->parameter_space = flag; break;
    case 2006: ((IGES_RULED_DATA *)payload)->parameter_space = flag; break;
    default: break;
    }
}

void iges_paras_offset_reference(K_PARAS *p, int32_t host_id1)
{
    if (p == NULL || p->class_id != 2015) return;
    IGES_OFFSET_DATA *o = (IGES_OFFSET_DATA *)p->payload[k_paras_slot(2015)];
    if (o != NULL) o->base_host_id = host_id1;
}
