/* test_drive.cpp: the host's walk through an import plug-in (kdrv_run,
 * kdrv_deliver) against a scripted entry table that logs every call.
 * What it hunts: entry points called out of the protocol's order, a header
 * or parametric record not fetched after its code, kelm_in_get_work_on
 * before the recorder has seen the record, a walk that goes on after 8, 9,
 * a refused start or a halt, an end call missing or doubled, and layer
 * indices off by one or not wrapped. */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kdrive.h"

namespace {

/* The script: how many layers, colours and views, the element codes in
 * order (8 when they run out), and the log of calls. */
struct Script {
    short start = KIMP_READY;
    // Counts still to be handed out. The getters decrement them and return KIMP_NONE_LEFT at zero,
    // so a test sets them afresh before each run.
    int layers = 0, colours = 0, views = 0;
    std::vector<short> codes;
    size_t next = 0;
    std::vector<std::string> log;
} script;

short fake_start(K_START_PARAMS *, K_FILE_INFO *)
{
    script.log.push_back("start");
    return script.start;
}
short fake_get_layer(kchar *name, short *visible)
{
    // Logged before the count is checked, so the call that finds nothing left is recorded too: two
    // layers give three "layer" entries in the expected text.
    script.log.push_back("layer");
    if (script.layers == 0) return KIMP_NONE_LEFT;
    script.layers--;
    name[0] = u'L';
    name[1] = 0;
    *visible = 1;
    return KIMP_LAYER;
}
short fake_set_layer_index(short index)
{
    script.log.push_back("set " + std::to_string(index));
    return KIMP_LAYER;
}
short fake_get_palette_def(short *number, char *, char *, char *)
{
    script.log.push_back("palette");
    if (script.colours == 0) return KIMP_NONE_LEFT;
    *number = (short)script.colours--;
    return KIMP_READY;
}
short fake_get_view(K_CAMERA *, kchar *)
{
    script.log.push_back("view");
    if (script.views == 0) return KIMP_NONE_LEFT;
    script.views--;
    return KIMP_READY;
}
short fake_get_element(K_ELEMENT_ATTRIB *attrib, K_ELEMENT *element)
{
    // Running out of codes leaves next where it is. After five scripted codes the closing 8
    // therefore still reports source number 5, which is why the log reads "code 8 at 5".
    short code = script.next < script.codes.size() ? script.codes[script.next++] : (short)IMP_END_OF_FILE;
    script.log.push_back("element " + std::to_string(code));
    // next has already moved past the code just read, so source numbers start at 1. They let the
    // log show that the attributes reaching the recorder belong to the same call as the code.
    attrib->source_number = (int32_t)script.next;
    element->type = 1;
    return code;
}
void fake_get_dim_header(void *h)
{
    script.log.push_back("dim");
    // A recognisable value that comes back as "dim 4" in the recorder's note, showing that the
    // filled header was delivered and not just a pointer.
    static_cast<K_DIM_HEADER *>(h)->kind = 4;
}
void fake_get_sym_header(void *h)
{
    script.log.push_back("sym");
    static_cast<K_SYM_HEADER *>(h)->insertion.x = 2.5;
}
// One static record lent out by pointer. Its contents are never looked at here; the log notes
// merely that a record arrived.
K_PARAS paras;
K_PARAS *fake_get_paras_fun(void)
{
    script.log.push_back("paras");
    return &paras;
}
void fake_get_work_on(void) { script.log.push_back("work_on"); }
void fake_paras_message(char *, int, int) { script.log.push_back("paras_message"); }
kchar no_error[1] = {0};
kchar *fake_get_last_error(void) { return no_error; }
void fake_end_import(void) { script.log.push_back("end"); }
// A writable array, because the entry returns char * and a string literal does not convert to that
// in C++.
char version_text[] = "9.9";
char *fake_get_version(void)
{
    script.log.push_back("version");
    return version_text;
}

// Filled by position, so the order must follow the fields of KDRV_ENTRY. Swapping two functions of
// the same signature, such as the dimension and symbol headers or work_on and end, would still
// compile and show up as a wrong log.
const KDRV_ENTRY fake = {fake_start,          fake_get_layer,     fake_set_layer_index, fake_get_palette_def,
                         fake_get_view,       fake_get_element,   fake_get_dim_header,  fake_get_sym_header,
                         fake_get_paras_fun,  fake_get_work_on,   fake_paras_message,   fake_get_last_error,
                         fake_end_import,     fake_get_version};

/* Logs what the recorder sees beside the calls; can halt at one of them. */
struct Log : KDRV_RECORDER {
    // Compared with the whole note, without the "> " prefix. Left empty it matches nothing, since
    // no note is empty.
    std::string halt_at;
    bool refuse_unknown = false;
    void note(const std::string &what)
    {
        // The note is logged before halt is set, so the event that halts the walk is itself the
        // recorder's last entry before any closing.
        script.log.push_back("> " + what);
        if (what == halt_at) halt = true;
    }
    void started(short result, const char *version, const K_FILE_INFO &) override
    {
        note("started " + std::to_string(result) + " " + (version ? version : "-"));
    }
    void layer(short index, const kchar *, short, short, short set) override
    {
        note("layer " + std::to_string(index) + " " + std::to_string(set));
    }
    void palette_def(short number, unsigned char, unsigned char, unsigned char, short) override
    {
        note("palette " + std::to_string(number));
    }
    void view(const K_CAMERA &, const kchar *, short) override { note("view"); }
    void before_elements(void) override { note("before"); }
    bool element(const KDRV_DELIVERY &d, const K_ELEMENT_ATTRIB &a, K_ELEMENT &) override
    {
        std::string extra;
        // A suffix appears just for the records the delivery carries, so a header that was not
        // fetched, or was attached to the wrong code, changes the expected text.
        if (d.dim) extra = " dim " + std::to_string(d.dim->kind);
        if (d.sym) extra = " sym " + std::to_string(d.sym->insertion.x);
        if (d.paras) extra = " paras";
        note("code " + std::to_string(d.code) + " at " + std::to_string(a.source_number) + extra);
        // Returning false asks the driver to stop. With the flag set, codes above IMP_SYMBOL (12)
        // are refused, so 42 ends the walk while 1 passes.
        return !(refuse_unknown && d.code > IMP_SYMBOL);
    }
    void closing(short code) override { note("closing " + std::to_string(code)); }
};

std::string joined(const std::vector<std::string> &v)
{
    std::string out;
    for (const std::string &s : v) out += (out.empty() ? "" : ", ") + s;
    return out;
}

TEST(Drive, WalksTheProtocolInOrderAndFetchesWhatEachCodeAnnounces)
{
    struct Case {
        const char *name;
        Script s;
        // A plain function pointer; the two lambdas below capture nothing and so convert to it.
        KDRV_OPTIONS (*options)(void);
        Log log;
        std::string want;
        bool stopped, out_of_calls;
    };
    auto defaults = [] { return kdrv_default_options(); };
    auto wrap = [] {
        KDRV_OPTIONS o = kdrv_default_options();
        // Starting at 254 with a wrap of 256, three layers get 254, 255 and 0, which covers the
        // last index and the step back to zero.
        o.first_layer_index = 254;
        o.layer_index_wrap = 256;
        o.palette_and_views = false;
        o.max_element_calls = 2;
        return o;
    };
    Case cases[5] = {};
    cases[0] = {"whole walk", {}, defaults, {}, "", false, false};
    cases[0].s.layers = 2;
    cases[0].s.colours = 1;
    cases[0].s.views = 1;
    cases[0].s.codes = {IMP_NOTHING, IMP_DIMENSION, IMP_SYMBOL, IMP_PARAS, IMP_END_GROUP};
    // Headers and the parametric record are fetched between the element call and the recorder's
    // note, while work_on comes after the note. IMP_NOTHING is delivered like any other code and
    // does not end the walk.
    cases[0].want = "version, start, > started 0 9.9, layer, set 1, > layer 1 1, layer, set 2, > layer 2 1, layer, "
                    "palette, > palette 1, palette, view, > view, view, > before, "
                    "element 10, > code 10 at 1, element 3, dim, > code 3 at 2 dim 4, "
                    "element 12, sym, > code 12 at 3 sym 2.500000, element 11, paras, > code 11 at 4 paras, work_on, "
                    "element 7, > code 7 at 5, element 8, > code 8 at 5, > closing 8, end";
    // A layer is scripted but must not be asked for after the refusal. The recorder still gets
    // started and closing, with code 0 as no element was read, and the end call is still made.
    cases[1] = {"refused start", {}, defaults, {}, "version, start, > started 9 9.9, > closing 0, end", false, false};
    cases[1].s.start = KIMP_FAILED;
    cases[1].s.layers = 1;
    cases[2] = {"error ends the elements", {}, defaults, {}, "", false, false};
    // The third code must stay unread: 9 ends the walk just as 8 does, and this does not count as
    // stopped.
    cases[2].s.codes = {IMP_ELEMENT, IMP_ERROR, IMP_ELEMENT};
    cases[2].want = "version, start, > started 0 9.9, layer, palette, view, > before, element 1, > code 1 at 1, "
                    "element 9, > code 9 at 2, > closing 9, end";
    cases[3] = {"unknown code refused, halt on a layer", {}, defaults, {}, "", true, false};
    cases[3].s.layers = 3;
    cases[3].log.halt_at = "layer 2 1";
    // The third layer is never requested, and palette, views and elements are skipped, yet closing
    // and end still follow.
    cases[3].want = "version, start, > started 0 9.9, layer, set 1, > layer 1 1, layer, set 2, > layer 2 1, "
                    "> closing 0, end";
    cases[4] = {"wrapped layer indices, out of calls", {}, wrap, {}, "", false, true};
    cases[4].s.layers = 3;
    // Three codes against a limit of two calls: the third is not fetched, closing reports the last
    // code, 1, and out_of_calls is set.
    cases[4].s.codes = {IMP_ELEMENT, IMP_ELEMENT, IMP_ELEMENT};
    cases[4].want = "version, start, > started 0 9.9, layer, set 254, > layer 254 1, layer, set 255, "
                    "> layer 255 1, layer, set 0, > layer 0 1, layer, > before, element 1, > code 1 at 1, "
                    "element 1, > code 1 at 2, > closing 1, end";
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Copying the case's script also resets the read position and empties the log left by the
        // previous run.
        script = c.s;
        K_START_PARAMS start;
        K_FILE_INFO info;
        std::memset(&start, 0, sizeof start);
        std::memset(&info, 0, sizeof info);
        KDRV_RESULT r = kdrv_run(fake, &start, &info, c.options(), &c.log);
        EXPECT_EQ(joined(script.log), c.want);
        EXPECT_EQ(r.start, c.s.start);
        EXPECT_EQ(r.stopped, c.stopped);
        EXPECT_EQ(r.out_of_calls, c.out_of_calls);
    }
}

TEST(Drive, ARecorderThatRefusesACodeEndsTheWalkThere)
{
    script = Script();
    script.codes = {IMP_ELEMENT, 42, IMP_ELEMENT};
    Log log;
    log.refuse_unknown = true;
    K_START_PARAMS start;
    K_FILE_INFO info;
    std::memset(&start, 0, sizeof start);
    std::memset(&info, 0, sizeof info);
    KDRV_RESULT r = kdrv_run(fake, &start, &info, kdrv_default_options(), &log);
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(r.last_code, 42);
    // The refused call counts: 1 is accepted, 42 is refused, and the third code is never fetched.
    EXPECT_EQ(r.element_calls, 2);
    EXPECT_EQ(script.log.back(), "end");
    EXPECT_EQ(script.log[script.log.size() - 2], "> closing 42");
}

TEST(Drive, DeliverLeavesStartAndEndToTheCaller)
{
    script = Script();
    script.layers = 1;
    script.codes = {IMP_PARAS};
    Log log;
    // The full note, suffix included, so the halt falls after the paras call and before work_on
    // would be due.
    log.halt_at = "code 11 at 1 paras";
    KDRV_OPTIONS o = kdrv_default_options();
    o.palette_and_views = false;
    KDRV_RESULT r = kdrv_deliver(fake, o, &log);
    /* halted on the parametric record: no work_on, no further call, no end */
    EXPECT_EQ(joined(script.log), "layer, set 1, > layer 1 1, layer, > before, element 11, paras, "
                                  "> code 11 at 1 paras");
    // The result reports READY although the log holds no start call, since here starting is the
    // caller's part.
    EXPECT_EQ(r.start, KIMP_READY);
    EXPECT_TRUE(r.stopped);
}

} // namespace
