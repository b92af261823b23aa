// Fuzzes the message catalogue reader with whole catalogue files, then
// reads every message number that a file could name.
#include <stdint.h>
#include <string.h>

#include "fuzz_scratch.h"
#include "msg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string dir;
    std::string name = fuzz_scratch_write("catalogue", data, size, &dir);
    std::u16string wdir = fuzz_widen(dir), wname = fuzz_widen(name);
    if (ie_message_load(wdir.c_str(), wname.c_str()) == 1) {
        for (int n = -2; n < 600; n++) {
            const kchar *t = ie_message_get((short)n);
            if (!t) __builtin_trap();
            size_t len = 0;
            while (t[len]) len++;
            if (len > IE_MESSAGE_LINE_MAX + 40) __builtin_trap();
        }
        ie_message_get(32767);
        ie_message_get(-32768);
        ie_message_free();
    }
    return 0;
}
