/* Tests of the DXF writer toolkit's drawing model: the list's modes at both
 * ends, a new drawing's defaults and line types, the line-type slots, the
 * shape-file reader on hostile records, and that every out-of-memory point
 * of a drawing's creation returns NULL without a leak (the heap's
 * fault-injection hook steps through them). */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "facet_temp.h"
#include "zq_dxf.h"

namespace {

/* The data pointers of a list as text, first to last, with the current one
 * in brackets: "A [B] C". */
std::string order(const LL_LIST *l)
{
    // Follows the next links only. The brackets go by the item's address and not its text, so two
    // items of one name are told apart.
    std::string s;
    for (const LL_ITEM *it = l->first; it; it = it->next) {
        if (!s.empty()) s += ' ';
        const char *name = (const char *)it->data;
        s += it == l->current ? "[" + std::string(name) + "]" : std::string(name);
    }
    return s;
}

/* A list A B C D (as many as given) with the current item at index cur. */
LL_LIST *make_list(const char *const *names, int n, int cur)
{
    LL_LIST *l = ll_create_list();
    // The list stores the bare pointers to string literals, so nobody may free or change the data.
    // The types 100, 101 and so on make each item's type different.
    for (int i = 0; i < n; i++) ll_add_list_item(l, LL_LAST, (void *)names[i], 100 + i);
    // Adding leaves the newest item current, so the position is set from the first item on. cur
    // must be below n, or the steps wrap round to the start.
    ll_seek_list(l, 0);
    for (int i = 0; i < cur; i++) ll_seek_list(l, 2);
    return l;
}

// Empties the list from the front and then frees it, because ll_free_list refuses a list that
// still has items. The removed data is not freed, so this suits only lists of literals.
void drop_list(LL_LIST *l)
{
    while (ll_get_list_count(l)) ll_remove_list_item(l, 0, 0);
    EXPECT_EQ(ll_free_list(l), 0);
}

const char *const ABCD[] = {"A", "B", "C", "D"};

TEST(LlList, AddModes)
{
    // The current item is B. Mode 0 adds at the front, 1 at the end, 2 after the current item, 3
    // before it, and the unknown mode 9 acts as 1.
    struct Row {
        short mode;
        const char *expected;
    } rows[] = {
        {0, "X A B C"}, {1, "A B C X"}, {2, "A B X C"}, {3, "A X B C"}, {9, "A B C X"},
    };
    for (const Row &r : rows) {
        LL_LIST *l = make_list(ABCD, 3, 1);
        ASSERT_EQ(ll_add_list_item(l, r.mode, (void *)"X", 7), 1);
        std::string want = r.expected;
        // The new item becomes the current one in each mode, so the expected text gets its
        // brackets here.
        want.replace(want.find('X'), 1, "[X]");
        EXPECT_EQ(order(l), want) << "mode " << r.mode;
        EXPECT_EQ(ll_get_list_count(l), 4u);
        EXPECT_EQ(ll_get_item_type(l), 7);
        drop_list(l);
    }
    // In an empty list there is no current item to add next to; each mode must still make the item
    // first, last and current.
    for (short mode = 0; mode <= 3; mode++) {
        LL_LIST *l = ll_create_list();
        ASSERT_EQ(ll_add_list_item(l, mode, (void *)"X", 7), 1);
        EXPECT_EQ(order(l), "[X]");
        EXPECT_EQ(l->first, l->last);
        drop_list(l);
    }
}

TEST(LlList, SeekModesWrapAtBothEnds)
{
    // The result tells where the seek ended: 2 and 3 for a normal step forward or back, 0 when a
    // step forward wrapped to the first item, 1 when a step back wrapped to the last.
    struct Row {
        int from;
        short mode;
        short result;
        const char *expected;
    } rows[] = {
        {2, 2, 0, "[A] B C"}, /* past the last: first, 0 */
        {0, 3, 1, "A B [C]"}, /* past the first: last, 1 */
        {0, 2, 2, "A [B] C"}, {1, 3, 3, "[A] B C"},
        {1, 0, 0, "[A] B C"}, {1, 1, 1, "A B [C]"},
    };
    for (const Row &r : rows) {
        LL_LIST *l = make_list(ABCD, 3, r.from);
        EXPECT_EQ(ll_seek_list(l, r.mode), r.result) << "from " << r.from << " mode " << r.mode;
        EXPECT_EQ(order(l), r.expected) << "from " << r.from << " mode " << r.mode;
        drop_list(l);
    }
    LL_LIST *empty = ll_create_list();
    // An empty list answers 1 in each mode, the same as a step back that wrapped to the last item.
    // A caller has to look at the count or the item to tell the two apart.
    for (short mode = 0; mode <= 3; mode++) EXPECT_EQ(ll_seek_list(empty, mode), 1);
    EXPECT_EQ(ll_get_list_item(empty), nullptr);
    EXPECT_EQ(ll_get_item_type(empty), 0);
    EXPECT_EQ(ll_free_list(empty), 0);
}

TEST(LlList, RemoveModes)
{
    // The first number picks the item to remove: 0 first, 1 last, 2 after the current, 3 before
    // it, 4 the current itself. The second picks the new current item: 0 first, 1 last, 2 the
    // next, 3 the previous. So 4/2 on A [B] C D removes B and makes C current.
    struct Row {
        short which, then;
        const char *removed;
        const char *expected;
    } rows[] = {
        {0, 1, "A", "B C [D]"},  {1, 0, "D", "[A] B C"},  {2, 2, "C", "A B [D]"},
        {3, 3, "A", "B C [D]"},  /* nothing before A: the last */
        {4, 2, "B", "A [C] D"},  {4, 3, "B", "[A] C D"},  {4, 9, "B", "[A] C D"},
        {0, 9, "A", "[B] C D"},  /* the current item stays */
    };
    for (const Row &r : rows) {
        LL_LIST *l = make_list(ABCD, 4, 1);
        // The data pointer goes back to the caller, who has charge of it from here on; the list
        // gives up only its own item.
        void *data = ll_remove_list_item(l, r.which, r.then);
        ASSERT_NE(data, nullptr);
        EXPECT_STREQ((const char *)data, r.removed) << r.which << "/" << r.then;
        EXPECT_EQ(order(l), r.expected) << r.which << "/" << r.then;
        EXPECT_EQ(ll_get_list_count(l), 3u);
        drop_list(l);
    }
    /* Nothing after the last item: no removal. */
    LL_LIST *l = make_list(ABCD, 2, 1);
    // Unlike a seek, a removal does not wrap round: with B current and last, there is nothing to
    // remove after it, and the list stays as it was.
    EXPECT_EQ(ll_remove_list_item(l, 2, 0), nullptr);
    EXPECT_EQ(ll_get_list_count(l), 2u);
    /* The last item out empties the list. */
    ll_remove_list_item(l, 0, 0);
    ll_remove_list_item(l, 0, 0);
    // Both pointers must be cleared with the last item, or a later seek or add would follow a
    // freed one.
    EXPECT_EQ(l->first, nullptr);
    EXPECT_EQ(l->current, nullptr);
    EXPECT_EQ(ll_free_list(l), 0);
}

TEST(LlList, FreeRefusesAListWithItems)
{
    LL_LIST *l = make_list(ABCD, 2, 0);
    // Code 8 is the refusal and 0 is success. The caller must empty the list first, since the list
    // cannot know how its data is to be freed.
    EXPECT_EQ(ll_free_list(l), 8);
    EXPECT_EQ(order(l), "[A] B"); /* still whole */
    drop_list(l);
}

TEST(LlList, CountBeyondSixteenBits)
{
    long before = zq_heap_live_blocks();
    LL_LIST *l = ll_create_list();
    // A count kept in 16 bits would wrap at 65,536 and show 4,464 here.
    const uint32_t n = 70000;
    for (uint32_t i = 0; i < n; i++) ASSERT_EQ(ll_add_list_item(l, LL_LAST, nullptr, 1), 1);
    EXPECT_EQ(ll_get_list_count(l), n);
    uint32_t removed = 0;
    // The data of these items is null, so a null result from a removal does not mean that nothing
    // was removed. The loop therefore looks at first.
    while (l->first != nullptr) {
        ll_remove_list_item(l, 1, 1);
        removed++;
    }
    EXPECT_EQ(removed, n);
    EXPECT_EQ(ll_get_list_count(l), 0u);
    EXPECT_EQ(ll_free_list(l), 0);
    EXPECT_EQ(zq_heap_live_blocks(), before);
}

std::vector<std::string> ltype_names(const ZQ_DATA_AREA *a)
{
    std::vector<std::string> v;
    // The order of the list is part of what the caller compares, so the names are not sorted.
    for (const LL_ITEM *it = a->ltype->first; it; it = it->next)
        v.push_back(((const ZQ_LTYPE_TBL *)it->data)->name);
    return v;
}

const ZQ_LTYPE_TBL *find_ltype(const ZQ_DATA_AREA *a, const char *name)
{
    // Returns the first record of that name. Where two share a name the second stays hidden, so
    // the test on namesakes walks the list by address.
    for (const LL_ITEM *it = a->ltype->first; it; it = it->next) {
        const ZQ_LTYPE_TBL *t = (const ZQ_LTYPE_TBL *)it->data;
        if (std::strcmp(t->name, name) == 0) return t;
    }
    return nullptr;
}

TEST(ZqModel, NewDataAreaDefaults)
{
    long before = zq_heap_live_blocks();
    ZQ_DATA_AREA *a = zq_create_data_area();
    ASSERT_NE(a, nullptr);

    ASSERT_EQ(ll_get_list_count(a->layer), 1u);
    const ZQ_LAYER_TBL *layer = (const ZQ_LAYER_TBL *)a->layer->first->data;
    EXPECT_STREQ(layer->name, "0");
    EXPECT_EQ(layer->colour, 7);
    EXPECT_EQ(layer->flags, 0);
    EXPECT_STREQ(layer->linetype, "CONTINUOUS");
    // Compared by address: the state points at the list's own record, not at a copy, so the record
    // must not be freed while it is the current one.
    EXPECT_EQ(a->state->current_layer, layer);

    ASSERT_EQ(ll_get_list_count(a->vport), 1u);
    const ZQ_VPORT_TBL *vp = (const ZQ_VPORT_TBL *)a->vport->first->data;
    EXPECT_STREQ(vp->name, "*ACTIVE");
    EXPECT_EQ(vp->current, 1);
    EXPECT_EQ(a->state->current_vport, vp);
    EXPECT_EQ(a->state->area, a);

    const std::vector<std::string> want = {
        "CONTINUOUS", "BORDER", "BORDER2", "CENTER", "CENTER2", "DASHDOT", "DASHDOT2", "DASHED",
        "DASHED2", "DOT", "DOT2", "HIDDEN", "HIDDEN2", "PHANTOM", "PHANTOM2"};
    EXPECT_EQ(ltype_names(a), want);
    EXPECT_EQ(a->state->ltype_slot_count, 15);
    // Slots are numbered from 1 in the calls but stored from index 0, so slot 1 is CONTINUOUS at
    // index 0 and slot 15 is PHANTOM2 at index 14.
    for (int i = 0; i < 15; i++) EXPECT_STREQ(a->state->ltype_slots[i]->name, want[i].c_str());

    // The count must agree with the length of the element list. CONTINUOUS is the case without
    // elements, with a total of 0.
    struct Row {
        const char *name;
        double total;
        short count;
        const char *description;
    } rows[] = {
        {"CONTINUOUS", 0.0, 0, "Solid Line"}, {"DASHDOT", 1.0, 4, "DashDot"},
        {"PHANTOM2", 1.25, 6, "Phantom 2"},  {"DOT", 0.25, 2, "Dot"},
        {"BORDER", 1.75, 6, "Border"},
    };
    for (const Row &r : rows) {
        const ZQ_LTYPE_TBL *t = find_ltype(a, r.name);
        ASSERT_NE(t, nullptr) << r.name;
        EXPECT_DOUBLE_EQ(t->total, r.total) << r.name;
        EXPECT_EQ(t->count, r.count) << r.name;
        EXPECT_EQ(ll_get_list_count(t->elements), (uint32_t)r.count) << r.name;
        EXPECT_STREQ(t->description, r.description) << r.name;
    }
    const ZQ_LTYPE_TBL *cont = find_ltype(a, "CONTINUOUS");
    EXPECT_EQ(cont->flags, 64);
    EXPECT_EQ(cont->alignment, 65);

    zq_free_data_area(a);
    // Freeing the drawing has to take its default layer, viewport and line types with it.
    EXPECT_EQ(zq_heap_live_blocks(), before);
}

TEST(ZqModel, RecordDefaults)
{
    ZQ_ENTITY *e = zq_create_entity();
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->layer, "0");
    EXPECT_STREQ(e->linetype, "BYLAYER");
    // In DXF, colour 256 means by layer, which matches the line type BYLAYER.
    EXPECT_EQ(e->colour, 256);
    EXPECT_EQ(e->extrusion[2], 1.0);
    // The box starts inside out, with a huge lower corner and a hugely negative upper one, so the
    // first point taken in replaces both.
    EXPECT_EQ(e->extents[0][1], 1.7e200);
    EXPECT_EQ(e->extents[1][2], -1.7e200);
    EXPECT_EQ(zq_get_entity_type(e), 0);
    EXPECT_EQ(zq_get_entity_data(nullptr), nullptr);
    zq_free_entity(e);

    ZQ_STYLE_TBL *s = zq_create_style_tbl();
    EXPECT_STREQ(s->name, "STANDARD");
    EXPECT_EQ(s->width, 1.0);
    EXPECT_EQ(s->last_height, 0.2);
    EXPECT_STREQ(s->font, "txt");
    EXPECT_EQ(s->bigfont, nullptr);
    // The table code tells the function which kind of record it is given, and so which strings
    // hang on it; a wrong code would treat the record as another type.
    zq_free_table_entry(ZQ_TBL_STYLE, s);

    ZQ_VPORT_TBL *v = zq_create_vport_tbl();
    EXPECT_EQ(v->centre[0], 6.243341);
    EXPECT_EQ(v->aspect, 1.387409);
    EXPECT_EQ(v->modes[1], 100);
    // A single viewport record starts as not current. The 1 seen in a new drawing is set when the
    // drawing is created.
    EXPECT_EQ(v->current, 0);
    zq_free_table_entry(ZQ_TBL_VPORT, v);

    char *buf = zq_create_char_array(12);
    EXPECT_STREQ(buf, "");
    zq_heap_free(buf);

    // Codes 7 and 17 have no size, and creating them gives null. The loop hands that null to
    // zq_heap_free too, so the function has to accept it.
    struct { short code; size_t size; } shapes[] = {{0, 70}, {1, 4}, {7, 0}, {13, 7}, {16, 16}, {17, 0}};
    for (auto &r : shapes) {
        EXPECT_EQ(zq_shape_type_size(r.code), r.size) << r.code;
        void *el = zq_create_shape_type(r.code);
        EXPECT_EQ(el != nullptr, r.size != 0) << r.code;
        zq_heap_free(el);
    }
}

TEST(ZqModel, SetLayerReplacesCopiesAndEmptyLeavesUnset)
{
    ZQ_LAYER_TBL *t = zq_create_layer_tbl();
    char name[] = "WALLS";
    ASSERT_EQ(zq_set_layer_tbl(name, 4, 3, "DASHED", t), 0);
    name[0] = 'X'; /* a copy was kept */
    EXPECT_STREQ(t->name, "WALLS");
    EXPECT_STREQ(t->linetype, "DASHED");
    EXPECT_EQ(t->flags, 4);
    EXPECT_EQ(t->colour, 3);
    // An empty text is stored as a null pointer, not as an empty string, so code that reads name
    // or linetype must check for null.
    ASSERT_EQ(zq_set_layer_tbl("", 0, 1, "", t), 0);
    EXPECT_EQ(t->name, nullptr);
    EXPECT_EQ(t->linetype, nullptr);
    /* Out of memory: the entry keeps what it had. */
    ASSERT_EQ(zq_set_layer_tbl("A", 1, 2, "B", t), 0);
    testing::internal::CaptureStdout();
    // The first copy succeeds and the second fails. So both copies must be made before the old
    // strings are freed or the numbers changed, or the entry would end up half new.
    zq_heap_fail_at(2);
    EXPECT_EQ(zq_set_layer_tbl("C", 5, 6, "D", t), 1);
    testing::internal::GetCapturedStdout();
    EXPECT_STREQ(t->name, "A");
    EXPECT_STREQ(t->linetype, "B");
    EXPECT_EQ(t->colour, 2);
    zq_free_table_entry(ZQ_TBL_LAYER, t);
}

TEST(ZqModel, RegisterLtypeReplacesAndEmptiesSlots)
{
    long before = zq_heap_live_blocks();
    ZQ_DATA_AREA *a = zq_create_data_area();
    const double lens[] = {0.5, -0.5};
    // A new drawing fills slots 1 to 15, so the next one is 16. The total adds lengths without
    // their sign: 0.5 and -0.5 give 1.0.
    short slot = zq_add_ltype(a, "MYDASHLONGNAME", "Mine, long text", lens, 2);
    ASSERT_EQ(slot, 16);
    ASSERT_NE(find_ltype(a, "MYDASHLONG"), nullptr); /* cut to 10 characters */
    EXPECT_STREQ(find_ltype(a, "MYDASHLONG")->description, "Mine, long");
    EXPECT_DOUBLE_EQ(find_ltype(a, "MYDASHLONG")->total, 1.0);

    ZQ_LTYPE_TBL *fresh = zq_create_ltype_tbl();
    zq_set_string(&fresh->name, "FRESH");
    // Mode 1 puts the new record in the place of the slot's old one. From then on it belongs to
    // the drawing and is freed with it, so the test does not free it.
    EXPECT_EQ(zq_register_ltype(a, 1, slot, fresh), slot);
    EXPECT_EQ(find_ltype(a, "MYDASHLONG"), nullptr);
    EXPECT_EQ(find_ltype(a, "FRESH"), fresh);
    EXPECT_EQ(a->state->ltype_slots[slot - 1], fresh);
    EXPECT_EQ(ll_get_list_count(a->ltype), 16u);

    // Mode 2 empties the slot and takes its record out of the list. The slot itself stays, so the
    // numbers of the others do not move.
    EXPECT_EQ(zq_register_ltype(a, 2, 6, nullptr), 6); /* DASHDOT */
    EXPECT_EQ(find_ltype(a, "DASHDOT"), nullptr);
    EXPECT_EQ(a->state->ltype_slots[5], nullptr);
    EXPECT_EQ(ll_get_list_count(a->ltype), 15u);
    EXPECT_EQ(zq_unregister_ltype(a, 6), 1); /* already empty */

    // Slot 0 and slot 17 lie outside the 16 in use, and 5 is no known mode. Each is refused with
    // -1, which differs from the 1 for a slot already empty.
    EXPECT_EQ(zq_register_ltype(a, 2, 0, nullptr), -1);
    EXPECT_EQ(zq_register_ltype(a, 2, 17, nullptr), -1);
    EXPECT_EQ(zq_register_ltype(a, 5, 1, nullptr), -1);
    zq_free_data_area(a);
    EXPECT_EQ(zq_heap_live_blocks(), before);
}

/* Two line types of one name in two slots: emptying or replacing one slot
 * takes that slot's own record out of the LTYPE list, never its namesake
 * (which another slot still holds).  Only pointers are compared, so a
 * record freed by mistake is never read. */
TEST(ZqModel, UnregisteringASlotLeavesItsNamesakeAlone)
{
    long before = zq_heap_live_blocks();
    struct Row {
        const char *what;
        short mode;
    } rows[] = {{"slot emptied", 2}, {"slot replaced", 1}};
    for (const Row &r : rows) {
        ZQ_DATA_AREA *a = zq_create_data_area();
        ASSERT_NE(a, nullptr);
        // The address is kept now, because after the second DASHED is added the name no longer
        // tells the two records apart.
        const ZQ_LTYPE_TBL *dashed = a->state->ltype_slots[7]; /* slot 8: the standard DASHED */
        ASSERT_STREQ(dashed->name, "DASHED");
        const double lens[] = {0.75, -0.25};
        short slot = zq_add_ltype(a, "DASHED", "Mine", lens, 2);
        ASSERT_EQ(slot, 16);
        const ZQ_LTYPE_TBL *mine = a->state->ltype_slots[slot - 1];
        // Only a replacement needs a new record; emptying a slot passes null.
        ZQ_LTYPE_TBL *fresh = r.mode == 1 ? zq_create_ltype_tbl() : nullptr;
        ASSERT_EQ(zq_register_ltype(a, r.mode, slot, fresh), slot) << r.what;

        int kept = 0, gone = 0;
        for (const LL_ITEM *it = a->ltype->first; it; it = it->next) {
            if (it->data == dashed) kept++;
            if (it->data == mine) gone++;
        }
        EXPECT_EQ(kept, 1) << r.what << ": the standard DASHED left the list";
        EXPECT_EQ(gone, 0) << r.what << ": the freed record is still listed";
        EXPECT_EQ(a->state->ltype_slots[7], dashed) << r.what;
        // The drawing has 15 standard types plus the added one. A replacement keeps 16, emptying
        // the slot leaves 15.
        EXPECT_EQ(ll_get_list_count(a->ltype), r.mode == 1 ? 16u : 15u) << r.what;
        if (kept == 1 && gone == 0) zq_free_data_area(a); /* else it would free twice */
    }
    EXPECT_EQ(zq_heap_live_blocks(), before);
}

/* Every allocation of a drawing's creation, made to fail in turn: each
 * returns NULL, prints the banner once and leaves nothing allocated. */
TEST(ZqModel, EveryOutOfMemoryPointOfCreationCleansUp)
{
    long before = zq_heap_live_blocks();
    unsigned long n = 1;
    // The failing allocation moves one further in each round, until a creation needs fewer than n
    // and returns a drawing.
    for (;; n++) {
        testing::internal::CaptureStdout();
        zq_heap_fail_at(n);
        ZQ_DATA_AREA *a = zq_create_data_area();
        std::string out = testing::internal::GetCapturedStdout();
        if (a != nullptr) {
            // The failure was not used up in this round; it is switched off before anything else
            // can allocate.
            zq_heap_fail_at(0);
            EXPECT_EQ(out, "");
            zq_free_data_area(a);
            break;
        }
        EXPECT_NE(out.find("Memory Allocation Error"), std::string::npos) << n;
        EXPECT_EQ(zq_heap_live_blocks(), before) << "failure at allocation " << n;
    }
    EXPECT_GT(n, 50u); /* the line types alone take more */
    EXPECT_EQ(zq_heap_live_blocks(), before);
}

TEST(ZqModel, AllocationFailureBanner)
{
    testing::internal::CaptureStdout();
    // The text says that the program was aborted, yet the function returns. Its callers carry on
    // and report the failure through their own results.
    zq_alloc_failure("zq_create_entity");
    std::string stars(35, '*');
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              stars + "\nMemory Allocation Error      \n\nAborted Program in Routine: zq_create_entity\n\n" +
                  stars + "\n");
}

/* An entity of every type, with strings, nested lists and extended items,
 * freed with its drawing: the block count returns to where it was. */
TEST(ZqModel, FreeingADrawingFreesEveryKindOfRecord)
{
    long before = zq_heap_live_blocks();
    ZQ_DATA_AREA *a = zq_create_data_area();
    // The list includes 99, a type without a record of its own, to check that an unknown type is
    // freed as well.
    const short types[] = {1, 2, 3, 4, 5, 6, 7, 8, 11, 12, 13, 14, 16, 17, 18, 23, 26, 99};
    auto entity = [](short type) {
        ZQ_ENTITY *e = zq_create_entity();
        e->type = type;
        e->data = type == 17 ? (void *)zq_create_3dface() : zq_create_type_record(type);
        // Types for which no record is made get a plain block, so that freeing has some data to
        // deal with in each case.
        if (e->data == nullptr) e->data = zq_heap_alloc(24, "test");
        zq_set_string(&e->handle, "1F");
        // The extended items are of two kinds, a number record and a plain block, told apart by
        // the item type given when they are added.
        e->xdata = ll_create_list();
        ll_add_list_item(e->xdata, LL_LAST, zq_create_rnumber(), ZQ_ITEM_RNUMBER);
        ll_add_list_item(e->xdata, LL_LAST, zq_heap_alloc(10, "test"), ZQ_ITEM_XDATA);
        return e;
    };
    for (short t : types) {
        ZQ_ENTITY *e = entity(t);
        // Hangs an extra string or list on the types that can own one. Without these, a free
        // routine that released only the record itself would pass unnoticed.
        switch (t) {
        case 7: zq_set_string(&((ZQ_TEXT_ENT *)e->data)->text, "hello"); break;
        case 8: zq_set_string(&((ZQ_SHAPE_ENT *)e->data)->name, "S"); break;
        case 11: zq_set_string(&((ZQ_ATTDEF_ENT *)e->data)->prompt, "P"); break;
        case 13: {
            ZQ_POLYLINE_ENT *p = (ZQ_POLYLINE_ENT *)e->data;
            p->vertices = ll_create_list();
            // The vertex is a complete entity with its own handle and extended items, so freeing
            // has to go down into nested lists.
            ll_add_list_item(p->vertices, LL_LAST, entity(14), 14);
            break;
        }
        case 18: zq_set_string(&((ZQ_DIMENSION_ENT *)e->data)->block, "*D1"); break;
        case 23: {
            ZQ_INSERT_ENT *in = (ZQ_INSERT_ENT *)e->data;
            zq_set_string(&in->block, "B");
            in->attribs = ll_create_list();
            ll_add_list_item(in->attribs, LL_LAST, entity(12), 12);
            break;
        }
        default: break;
        }
        // The entity's type is stored a second time as the item's type; the two must agree.
        ll_add_list_item(a->entity, LL_LAST, e, t);
    }
    ZQ_BLOCK_ENT *b = zq_create_block_ent();
    zq_set_string(&b->name, "B");
    b->entities = ll_create_list();
    // The entities of a block hang on the block's own list, not on the drawing's, and have to be
    // freed through it.
    ll_add_list_item(b->entities, LL_LAST, entity(2), 2);
    ll_add_list_item(a->block, LL_LAST, b, ZQ_TBL_BLOCK);
    ll_add_list_item(a->appid, LL_LAST, zq_heap_alloc(40, "test"), 77); /* unknown code */
    zq_free_data_area(a);
    EXPECT_EQ(zq_heap_live_blocks(), before);
}

/* A shape file of 72-byte records: type at byte 0, data from byte 2. */
struct ShapeFile {
    std::vector<unsigned char> bytes;
    void record(short type, short n = 0, const char *name = nullptr, int fill = 0)
    {
        // With the default fill of 0 a name is followed by zeros. Another fill leaves no end mark
        // behind the fields that are set.
        std::vector<unsigned char> r(72, (unsigned char)fill);
        // Both numbers are stored low byte first by hand, so the file is the same on each machine.
        r[0] = (unsigned char)(type & 0xFF);
        r[1] = (unsigned char)((type >> 8) & 0xFF);
        r[2] = (unsigned char)(n & 0xFF);
        r[3] = (unsigned char)((n >> 8) & 0xFF);
        // The copy includes the final NUL. From byte 4 there are 68 bytes left, so a name may have
        // at most 67 characters.
        if (name) std::memcpy(&r[4], name, std::strlen(name) + 1);
        bytes.insert(bytes.end(), r.begin(), r.end());
    }
};

TEST(ZqShape, ReadsShapesAndSkipsWhatDoesNotFit)
{
    ShapeFile s;
    s.record(1, 5);                 /* before any shape: skipped */
    s.record(0, 3, "ARROW");
    // The value 0x0102 is stored as 02 01, which is why the element's first byte is checked for
    // 0x02 below.
    s.record(1, 0x0102);
    s.record(2, 0x0304);
    s.record(16);                   /* type above 15: skipped */
    s.record(0, 300, "TOOBIG");     /* beyond the slots: skipped with its elements */
    s.record(1, 1);
    s.record(0, 4, "lower");        /* named only when mode is not 1 */
    s.record(12);
    s.record(0, 5, nullptr, 'Z');   /* a name without NUL: bounded */
    s.bytes.resize(s.bytes.size() + 30, 0); /* a truncated last record */
    std::string path = facet_temp("shapes.shx");
    // Binary mode matters: in text mode Windows would add a byte to each 0x0A and shift the
    // records after it.
    FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(s.bytes.data(), 1, s.bytes.size(), f);
    std::fclose(f);

    // The slots start as null, so those the reader leaves alone can be told from those it filled.
    LL_LIST *lists[ZQ_SHAPE_SLOTS] = {nullptr};
    char *names[ZQ_SHAPE_SLOTS] = {nullptr};
    long before = zq_heap_live_blocks();
    EXPECT_EQ(zq_read_shape_file(path.c_str(), lists, names, 1), 0);
    ASSERT_NE(lists[3], nullptr);
    EXPECT_EQ(ll_get_list_count(lists[3]), 3u); /* header, type 1, type 2 */
    ll_seek_list(lists[3], 0);
    // The header record has type 0 in the file but is listed under type 16. Type 16 is thus the
    // reader's own, and a file record that claims it is skipped.
    EXPECT_EQ(ll_get_item_type(lists[3]), 16);
    EXPECT_EQ(((int16_t *)ll_get_list_item(lists[3]))[0], 3);
    ll_seek_list(lists[3], 2);
    EXPECT_EQ(ll_get_item_type(lists[3]), 1);
    EXPECT_EQ(((unsigned char *)ll_get_list_item(lists[3]))[0], 0x02);
    EXPECT_STREQ(names[3], "ARROW");
    ASSERT_NE(lists[4], nullptr);
    EXPECT_EQ(ll_get_list_count(lists[4]), 2u);
    EXPECT_EQ(names[4], nullptr);
    ASSERT_NE(names[5], nullptr);
    // The record holds 68 Z's from the name's first byte on. The copy stops at 61 characters and
    // ends with a NUL of its own.
    EXPECT_EQ(std::strlen(names[5]), 61u);

    ZQ_DRAWING_STATE st;
    std::memset(&st, 0, sizeof st);
    // The lists and names are handed to a state, since zq_free_shapes works on one. It frees them
    // through these copies of the pointers, so the test must not free them again.
    std::memcpy(st.shapes, lists, sizeof lists);
    std::memcpy(st.shape_names, names, sizeof names);
    zq_free_shapes(&st);
    EXPECT_EQ(zq_heap_live_blocks(), before);
    std::remove(path.c_str());

    EXPECT_EQ(zq_read_shape_file((testing::TempDir() + "no_such.shx").c_str(), lists, names, 0), 1);
}

} // namespace
