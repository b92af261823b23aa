/* msg.h: the message catalogue of a deliverable (ie_message_ family),
 * defined in msg/msg.cpp.
 *
 * A catalogue file holds one message per line in the ANSI code page:
 *     <decimal number>,<blanks><text>
 * Lines keep at most 99 characters (the rest of a longer line is dropped),
 * a trailing "\r" is ignored, and a line without a comma, without text after
 * the comma or with a number outside 0 .. 32767 is skipped.  A later line
 * with the same number replaces the earlier text.
 *
 * One catalogue is loaded per deliverable (module state), from its start
 * entry point until its end entry point.  All memory is traced (kmem.h). */
#ifndef MSG_H
#define MSG_H

#include "kelm_base.h"

/* Longest text of a catalogue line, in characters. */
#define IE_MESSAGE_LINE_MAX 99

/* Loads the catalogue dir + "\" + file ("\" only when dir does not already
 * end with one); the path must fit in 254 bytes of the ANSI code page.
 * Returns 1 when loaded.  Returns 0 and changes nothing when a catalogue is
 * loaded already, when an argument is NULL, when the path is too long or the
 * file cannot be opened; returns 0 with nothing kept (the catalogue stays
 * unloaded) when memory runs out. */
KELM_API short ie_message_load(const kchar *dir, const kchar *file);

/* Parses one catalogue line in place: cuts it at its first newline (and a
 * "\r" before it), splits it at the first comma and skips the blanks after
 * the comma.  Returns 0 with *number (the decimal number before the comma,
 * read from its first 19 characters as atoi reads, 0 for no number) and
 * *text (pointing into line) set.  Returns -1 for a line without comma, with
 * nothing but blanks after the comma, or whose number does not fit in 16
 * bits; *number is then -1 and *text NULL.  A negative number that fits is
 * returned with 0: the loader skips it. */
KELM_API short ie_message_parse_line(kchar *line, short *number, kchar **text);

/* The text of message number.  NULL when no catalogue is loaded;
 * "import/export message not available" when number is negative, above the
 * highest number of the catalogue, or has no text.  The text belongs to the
 * catalogue and stays valid until ie_message_free. */
KELM_API const kchar *ie_message_get(short number);

/* Frees the catalogue and marks it unloaded; nothing when none is loaded. */
KELM_API void ie_message_free(void);

#endif
