/* iges_convert.cpp: the entity converter of the IGES importer
 * (iges_convert_entity, iges_convert_reset, iges_not_converted), declared
 * in import/iges/iges_import.h.
 *
 * The converter turns one top-level directory entry into output records on
 * the pending list (iges_new_record).  Types the importer does not know or
 * does not support are logged by iges_check_support and skipped.  A type
 * the importer supports but has no conversion case for yet is skipped the
 * same way: it is counted, and its type is logged once per import with the
 * message of an unsupported type, so the log names what did not arrive. */
#include "iges_import.h"

#include <cstring>

#include "iges_prescan.h"

namespace {

struct ConvertState {
    int32_t not_converted;
    /* Types without a conversion case already logged (IGES types < 1024). */
    unsigned char warned[1024];
};

ConvertState cv;

} // namespace

void iges_convert_reset(void)
{
    cv.not_converted = 0;
    memset(cv.warned, 0, sizeof cv.warned);
}

int32_t iges_not_converted(void)
{
    return cv.not_converted;
}

short iges_convert_entity(int32_t de, const IGES_DE *d)
{
    if (!iges_check_support(d->type, d->form, de)) return 0;
    cv.not_converted++;
    if (d->type >= 0 && d->type < 1024 && !cv.warned[d->type]) {
        cv.warned[d->type] = 1;
        iges_log_set_entity(de, d->type);
        iges_log_msg(IGES_MSG_UNSUPPORTED);
    }
    return 0;
}
