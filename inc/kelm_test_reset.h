/* kelm_test_reset.h: for tests only.  The traced allocator decides its trace
 * mode and file, and the diagnostics their development mode, once per
 * process.  kelm_test_reset_once_state() closes the trace file and forgets
 * both decisions, so that the next traced call reads "KDEBUG" and the next
 * diagnostic reads "KC_DEVELOPEMENT" again.  Defined in kelmlib/kmem.cpp;
 * nothing of the deliverables calls it. */
#ifndef KELM_TEST_RESET_H
#define KELM_TEST_RESET_H

#include "kelm_base.h"

KELM_API void kelm_test_reset_once_state(void);

#endif
