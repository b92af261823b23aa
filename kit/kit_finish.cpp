/* Stands in for the outside drawing reading kit: the reader's last stage.
 *
 * kit_finish.cpp: kit::finish_dxf and kit::find_handle (kit_internal.h).
 * Run once the file's bytes are released: it ties the references of a read
 * drawing together (block references to block handles), breaks block
 * cycles and bounds their depth, drops what the audit took out of the lists,
 * and gives the handles (the drawing's own first, then free ones above every
 * handle of the file).  What it repairs becomes an audit line.  The pairs
 * and entities it works on are kit_tags.h's and kit_read.cpp's.
 */
#include "kit_internal.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace kit {

uint32_t lw_count(const Ent &e)
{
    int32_t n;
    std::memcpy(&n, e.data + ((e.flags & EF_EXTRUSION) ? 24 : 0) + ((e.flags & EF_THICKNESS) ? 8 : 0) +
                offsetof(DWGKIT_POLYLINE_DATA, vertices), sizeof n);
    return (uint32_t)n;
}

uint32_t find_handle(const Drawing &d, uint64_t handle, uint32_t *sub)
{
    *sub = 0;
    size_t lo = 0, hi = d.by_handle.size();
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        uint64_t h = d.ents[d.by_handle[mid]].handle;
        if (h == handle) return d.by_handle[mid];
        if (h < handle) lo = mid + 1; else hi = mid;
    }
    /* the records behind packed entities: the last run starting at or below handle */
    lo = 0;
    hi = d.synth_runs.size();
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        if (d.synth_runs[mid].base <= handle) lo = mid + 1; else hi = mid;
    }
    if (lo == 0) return NO_LIST;
    const Drawing::SynthRun &r = d.synth_runs[lo - 1];
    if (handle - r.base >= lw_tail(d.ents[r.ent])->handled) return NO_LIST;
    *sub = (uint32_t)(handle - r.base) + 1;
    return r.ent;
}

namespace {

size_t lead_of(const Ent &e)
{
    return ((e.flags & EF_EXTRUSION) ? 24 : 0) + ((e.flags & EF_THICKNESS) ? 8 : 0);
}

uint64_t block_field(const Ent &e)
{
    uint64_t v;
    std::memcpy(&v, e.data + lead_of(e), sizeof v);
    return v;
}

void set_block_field(Ent &e, uint64_t v)
{
    std::memcpy(e.data + lead_of(e), &v, sizeof v);
}

std::string label(const Drawing &d, const Ent &e)
{
    /* Entities without a handle of the drawing's (R12) get theirs only after
     * the references are tied: they are named by type alone, as the reader does. */
    char buf[96];
    if (e.handle) std::snprintf(buf, sizeof buf, "%s %llX", d.names[e.name].c_str(), (unsigned long long)e.handle);
    else std::snprintf(buf, sizeof buf, "%s", d.names[e.name].c_str());
    return buf;
}

void audit_line(Drawing &d, const std::string &s)
{
    if (d.audit.size() < MAX_AUDIT) d.audit.push_back(s);
    else ++d.audit_dropped;
}

/* Drops the entity at position pos of list and, for an INSERT, the ATTRIB
 * entities and the SEQEND that belong to it. */
void mark_dropped(Drawing &d, Ent &e)
{
    if (e.flags & EF_DROPPED) return;
    e.flags |= EF_DROPPED;
    ++d.dropped;
    if (is_main(e.type)) --d.main_counts[e.list];
}

void drop_at(Drawing &d, uint32_t list, size_t pos)
{
    std::vector<uint32_t> &L = d.lists[list];
    Ent &e = d.ents[L[pos]];
    mark_dropped(d, e);
    if (e.type == DWGKIT_INSERT && e.size >= sizeof(DWGKIT_INSERT_DATA)) {
        int16_t has = 0;
        std::memcpy(&has, e.data + lead_of(e) + offsetof(DWGKIT_INSERT_DATA, has_attribs), sizeof has);
        if (!has) return;
        for (size_t k = pos + 1; k < L.size(); ++k) {
            Ent &a = d.ents[L[k]];
            if (a.type == DWGKIT_ATTRIB) { mark_dropped(d, a); continue; }
            if (a.type == DWGKIT_SEQEND) mark_dropped(d, a);
            break;
        }
    }
}

/* The list an INSERT or DIMENSION refers to, NO_LIST for none. */
uint32_t target_list(const Drawing &d, const Ent &e)
{
    return index_of(block_field(e), BLOCK_TAG, d.lists.size());
}

/* Cuts the reference of the INSERT or DIMENSION at (list, pos). */
void cut_reference(Drawing &d, uint32_t list, size_t pos, const std::string &why)
{
    Ent &e = d.ents[d.lists[list][pos]];
    if (e.type == DWGKIT_INSERT) {
        audit_line(d, label(d, e) + " " + why + ": it is left out");
        drop_at(d, list, pos);
    } else {
        audit_line(d, label(d, e) + " " + why + ": it keeps no block");
        set_block_field(e, 0);
    }
}

std::string list_name(const Drawing &d, uint32_t list)
{
    if (list == MODEL_LIST) return "*Model_Space";
    if (list == PAPER_LIST) return "*Paper_Space";
    uint32_t b = list < d.list_block.size() ? d.list_block[list] : NO_LIST;
    return b != NO_LIST ? d.blocks[b].name : "?";
}

/* Depth-first walk of the block references: a reference back into a block
 * being walked (a block that inserts itself, directly or not) is cut, and
 * so is one that makes the nesting deeper than MAX_BLOCK_DEPTH. */
void break_cycles(Drawing &d)
{
    size_t n = d.lists.size();
    /* the references of each list, in list order */
    std::vector<std::vector<uint32_t>> refs(n);
    for (uint32_t i : d.refs) {
        const Ent &e = d.ents[i];
        if (!(e.flags & EF_DROPPED)) refs[e.list].push_back(e.pos);
    }
    std::vector<uint8_t> state(n, 0);   /* 0 new, 1 on the path, 2 done */
    std::vector<int> height(n, 0);
    struct Frame { uint32_t list; size_t k; };  /* k: index into refs[list] */
    std::vector<Frame> stack;
    for (uint32_t root = 0; root < n; ++root) {
        if (state[root]) continue;
        state[root] = 1;
        stack.push_back(Frame{root, 0});
        while (!stack.empty()) {
            Frame &f = stack.back();
            const std::vector<uint32_t> &R = refs[f.list];
            if (f.k >= R.size()) {
                state[f.list] = 2;
                uint32_t done = f.list;
                stack.pop_back();
                if (!stack.empty()) {
                    Frame &parent = stack.back();
                    /* parent.k still points at the reference that led here */
                    size_t pos = refs[parent.list][parent.k];
                    if (height[done] + 1 > MAX_BLOCK_DEPTH)
                        cut_reference(d, parent.list, pos, "nests blocks too deep");
                    else if (height[parent.list] < height[done] + 1)
                        height[parent.list] = height[done] + 1;
                    ++parent.k;
                }
                continue;
            }
            size_t pos = R[f.k];
            const Ent &e = d.ents[d.lists[f.list][pos]];
            uint32_t t = (e.flags & EF_DROPPED) ? NO_LIST : target_list(d, e);
            if (t == NO_LIST) { ++f.k; continue; }
            if (state[t] == 1) {
                cut_reference(d, f.list, pos, "inserts block \"" + list_name(d, t) +
                              "\", which contains it (a block cycle)");
                ++f.k;
            } else if (state[t] == 2) {
                if (height[t] + 1 > MAX_BLOCK_DEPTH) cut_reference(d, f.list, pos, "nests blocks too deep");
                else if (height[f.list] < height[t] + 1) height[f.list] = height[t] + 1;
                ++f.k;
            } else {
                state[t] = 1;
                stack.push_back(Frame{t, 0});  /* f may dangle from here on */
            }
        }
    }
}

} // namespace

void finish_dxf(Drawing &d)
{
    d.main_counts.resize(d.lists.size(), 0);
    /* 0. Each list's block, so that a block is found from its handle without a walk of the table. */
    d.list_block.assign(d.lists.size(), NO_LIST);
    for (size_t i = 0; i < d.blocks.size(); ++i)
        if (d.blocks[i].list != NO_LIST && d.blocks[i].list < d.lists.size()) d.list_block[d.blocks[i].list] = (uint32_t)i;
    /* 1. Block references: from block index + 1 to block handles. */
    for (uint32_t i : d.refs) {
        Ent &e = d.ents[i];
        if (e.flags & EF_DROPPED) continue;
        uint64_t ref = block_field(e);
        if (ref == 0) {
            if (e.type == DWGKIT_DIMENSION) audit_line(d, label(d, e) + " names no block");
            continue;
        }
        const Block &b = d.blocks[(size_t)ref - 1];
        if (b.list == NO_LIST) {
            set_block_field(e, 0);
            cut_reference(d, e.list, e.pos, "inserts block \"" + b.name + "\", which the drawing does not define");
            continue;
        }
        set_block_field(e, handle_of(BLOCK_TAG, b.list));
    }
    /* 2. Cycles and depth. */
    break_cycles(d);
    /* 3. Lists without what was dropped, and the positions in them. */
    if (d.dropped) {
        for (uint32_t li = 0; li < d.lists.size(); ++li) {
            std::vector<uint32_t> &L = d.lists[li];
            size_t o = 0;
            for (size_t k = 0; k < L.size(); ++k) {
                Ent &e = d.ents[L[k]];
                if (e.flags & EF_DROPPED) continue;
                /* a packed entity's later positions follow its first */
                if (e.pos == k) e.pos = (uint32_t)o;
                L[o++] = L[k];
            }
            L.resize(o);
        }
    }
    /* Lists grow by a quarter: only those that lost much (to drops, or a
     * small block list's first room) are worth the copy of shrinking. */
    for (std::vector<uint32_t> &L : d.lists)
        if (L.capacity() - L.size() > L.size() / 4 + 64) L.shrink_to_fit();
    /* 4. Handles: the drawing's first, then free ones above every handle of
     * the file for the entities without one and for duplicates. */
    bool handles_required = std::strncmp(d.header.version, "AC", 2) == 0 && std::atoi(d.header.version + 2) >= 1012;
    /* (handle, entity) pairs sorted by a stable radix sort, so that among
     * equal handles the first in the file keeps its own. */
    struct HI { uint64_t h; uint32_t i; };
    std::vector<HI> v, tmp;
    /* entities that need a handle of the kit's; RUN marks the records behind
     * a packed entity, which take theirs right after the entity would */
    const uint32_t RUN = 0x80000000u;
    std::vector<uint32_t> fresh;
    uint64_t top = 0;
    v.reserve(d.ents.size());
    for (size_t i = 0; i < d.ents.size(); ++i) {
        const Ent &e = d.ents[i];
        if (e.flags & EF_DROPPED) continue;
        if (e.handle == 0) {
            fresh.push_back((uint32_t)i);
        } else {
            v.push_back(HI{e.handle, (uint32_t)i});
            if (e.handle > top) top = e.handle;
        }
        if (e.flags & EF_PACKED) fresh.push_back((uint32_t)i | RUN);
    }
    tmp.resize(v.size());
    int bits = 0;
    while (bits < 64 && (top >> bits) != 0) bits += 11;
    std::vector<size_t> count(2048);
    for (int shift = 0; shift < bits; shift += 11) {
        std::fill(count.begin(), count.end(), 0);
        for (const HI &x : v) ++count[(x.h >> shift) & 2047];
        size_t sum = 0;
        for (size_t &c : count) { size_t n = c; c = sum; sum += n; }
        for (const HI &x : v) tmp[count[(x.h >> shift) & 2047]++] = x;
        v.swap(tmp);
    }
    std::vector<HI>().swap(tmp);
    d.by_handle.reserve(d.ents.size());
    for (size_t k = 0; k < v.size(); ++k) {
        if (k > 0 && v[k].h == v[k - 1].h) {
            Ent &e = d.ents[v[k].i];
            audit_line(d, label(d, e) + ": its handle is used before: a new handle is given");
            e.handle = 0;
            e.flags |= EF_REHANDLED;
            fresh.push_back(v[k].i);
            continue;
        }
        d.by_handle.push_back(v[k].i);
    }
    std::vector<HI>().swap(v);
    /* New handles rise above the largest entity handle, so the list stays
     * sorted, and above $HANDSEED and every handle that tables, blocks and
     * objects own, so no entity takes one of theirs. */
    uint64_t next = (d.top_file_handle > top ? d.top_file_handle : top) + 1;
    for (uint32_t f : fresh) {
        if (f & RUN) {
            /* the VERTEX records and the SEQEND behind a packed entity, in a row */
            uint32_t i = f & ~RUN;
            LwTail *t = lw_tail(d.ents[i]);
            uint64_t n = (uint64_t)lw_count(d.ents[i]) + 1;
            uint64_t room = next == 0 ? 0 : 0 - next;  /* handles from next up to the largest */
            uint64_t given = n < room ? n : room;
            t->base = next;
            t->handled = (uint32_t)given;
            if (given) d.synth_runs.push_back(Drawing::SynthRun{next, i});
            next += given;
            for (uint64_t k = given; k < n; ++k)
                audit_line(d, d.names[k + 1 < n ? d.vertex_name : d.seqend_name] + ": no handle is free for it");
            continue;
        }
        uint32_t i = f;
        Ent &e = d.ents[i];
        if (handles_required && !(e.flags & (EF_SYNTH | EF_REHANDLED)) && d.audit.size() >= MAX_AUDIT) {
            ++d.audit_dropped;
        } else if (handles_required && !(e.flags & (EF_SYNTH | EF_REHANDLED))) {
            char buf[64];
            std::snprintf(buf, sizeof buf, " (entity %u of its list)", (unsigned)e.pos + 1);
            audit_line(d, d.names[e.name] + buf + " has no handle: a new handle is given");
        }
        if (next == 0) {
            /* the drawing uses the largest handle there is: this entity stays
             * in its list but cannot be found again by handle */
            audit_line(d, d.names[e.name] + ": no handle is free for it");
            continue;
        }
        e.handle = next++;
        d.by_handle.push_back(i);
    }
    for (Block &b : d.blocks)
        if (b.list == NO_LIST) b.not_symbol = true;
    /* 5. The lines past the limit, both the reader's and these. */
    if (d.audit_dropped) d.audit.push_back(std::to_string(d.audit_dropped) + " further audit lines are not listed");
}

} // namespace kit
