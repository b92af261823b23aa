/* host_verbs.h: the verbs of the host program kelmhost (host/kelmhost.cpp
 * dispatches; each verb lives in a file of its own, host/host_<verb>.cpp).
 * A verb gets the arguments after its name, prints what it does on standard
 * output and one error line on standard error, and returns the exit code.
 * Its usage function prints its usage lines to the stream it is given. */
#ifndef HOST_VERBS_H
#define HOST_VERBS_H

#include <cstdio>

/* kelmhost facets --plugin PATH --unit MILLIMETERS|INCHES [--stl-unit m|mm]
 *                 IN.stl OUT.dxf
 * 0 done; 1 bad input, unwritable output or a failure the plug-in reported;
 * 2 a usage error. */
int host_facets_main(int argc, char **argv);
void host_facets_usage(FILE *to);

/* kelmhost import --plugin PATH [--host-dir D] [--message-dir D]
 *                 [--symbol-dir D] [--report R] [--repeat N] [--json]
 *                 [start-record options of host_common.h] FILE
 * 0 the import finished; 1 the input could not be read, the plug-in could
 * not be loaded, refused the file, failed its start or failed during the
 * import, or wrote no report; 2 a usage error. */
int host_import_main(int argc, char **argv);
void host_import_usage(FILE *to);

/* kelmhost export --import-plugin PATH --plugin PATH --library PATH
 *                 [--unit-factor F] [--host-dir D] [--message-dir D]
 *                 [--symbol-dir D] [--report R]
 *                 [start-record options of host_common.h] IN OUT
 * 0 the export finished; 1 the input could not be read, a plug-in or the
 * library could not be loaded, a start failed, the import failed, the
 * report asked for was not written or the export refused a record or its
 * end; 2 a usage error. */
int host_export_main(int argc, char **argv);
void host_export_usage(FILE *to);

#endif
