// Fuzzes the expression evaluator: the text alone, the text with a store
// of named variables (substitution, references, string variables) and the
// classification; the text also serves as a variable name.  The first byte
// selects 8-bit characters (even) or pairs of bytes as 16-bit units (odd).
#include <stdint.h>
#include <string.h>

#include <string>

#include "mathexpr.h"

namespace {

struct Store {
    alignas(double) unsigned char room[EXPVARS_RECORD_SIZE(12)];
    EXPRESSION_VARS *v;
    Store()
    {
        memset(room, 0, sizeof room);
        v = reinterpret_cast<EXPRESSION_VARS *>(room);
        v->N = 3;
        v->L = 12;
        v->M = 6;
        if (expvars_alloc(v) != EXPR_OK) return;
        short n;
        expvars_setname(v, u"R", EXPR_KIND_DOUBLE, &n);
        expvars_setname(v, u"x", EXPR_KIND_DOUBLE, &n);
        expvars_setname(v, u"K", EXPR_KIND_SHORT, &n);
        expvars_setname(v, u"F", EXPR_KIND_STRING, &n);
        expvars_setname(v, u"G", EXPR_KIND_STRING, &n);
        v->doubles[0] = 1.5;
        v->doubles[1] = -2;
        v->shorts[0] = 4;
        const std::u16string f = u"2*R+x", g = u"F*F*F*F";
        memcpy(v->strings, f.c_str(), (f.size() + 1) * sizeof(kchar));
        memcpy(v->strings + 13, g.c_str(), (g.size() + 1) * sizeof(kchar));
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Store store;
    if (size == 0 || size > 1200) return 0;
    std::u16string text;
    if (data[0] & 1)
        for (size_t i = 1; i + 1 < size; i += 2) text += (kchar)(data[i] | data[i + 1] << 8);
    else
        for (size_t i = 1; i < size; i++) text += (kchar)data[i];
    size_t nul = text.find(u'\0');
    if (nul != std::u16string::npos) text.resize(nul);

    double r = 0;
    expvars_evaluate(nullptr, text.c_str(), &r);
    if (!store.v->doubles) return 0;
    expvars_evaluate(store.v, text.c_str(), &r);
    KLST found;
    if (KLST_init(&found, (store.v->M + 1) * sizeof(kchar), 2)) {
        expvars_analyse(store.v, text.c_str(), &found);
        KLST_free(&found);
    }
    short n = -1;
    if (expvars_setname(store.v, text.c_str(), EXPR_KIND_DOUBLE, &n) == EXPR_OK)
        expvars_killname(store.v, text.c_str());
    return 0;
}
