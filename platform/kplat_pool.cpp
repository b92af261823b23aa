/* kplat_pool.cpp: stand-in for the private memory pool under the traced
 * allocator (kplat_pool_ family, declared in platform/kplatform.h).  Both
 * builds use it.
 *
 * Every block is one C-runtime allocation laid out as
 *     [header: size, magic, links][size bytes of the caller][4-byte guard]
 * The live blocks form a doubly linked list, so the pool can walk and check
 * them and count their bytes.  Blocks come zero-filled and a grown block has
 * its tail zeroed.  The pool is not serialised: calls must not overlap. */
#include "kplatform.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

const uint32_t kLiveMagic = 0x4B504F4Cu;   /* "KPOL" */
const uint32_t kDeadMagic = 0x44454144u;   /* "DEAD" */
const unsigned char kGuard[4] = {0xFD, 0xFD, 0xFD, 0xFD};

struct BlockHeader {
    size_t size;
    uint32_t magic;
    BlockHeader *prev;
    BlockHeader *next;
};

/* The header padded to the strictest alignment, so the caller's bytes that
 * follow it are aligned for any type. */
union BlockSlot {
    BlockHeader h;
    max_align_t align;
};

const size_t kOverhead = sizeof(BlockSlot) + sizeof(kGuard);

struct Pool {
    BlockHeader *first;
    size_t live_bytes;
    size_t live_blocks;
    unsigned long fail_countdown;   /* 0: no failure pending */
};

Pool pool;

BlockHeader *header_of(void *p)
{
    return &(reinterpret_cast<BlockSlot *>(static_cast<unsigned char *>(p) - sizeof(BlockSlot)))->h;
}

unsigned char *bytes_of(BlockHeader *h)
{
    return reinterpret_cast<unsigned char *>(h) + sizeof(BlockSlot);
}

void link_block(BlockHeader *h)
{
    h->prev = NULL;
    h->next = pool.first;
    if (pool.first) pool.first->prev = h;
    pool.first = h;
}

void unlink_block(BlockHeader *h)
{
    if (h->prev) h->prev->next = h->next;
    else pool.first = h->next;
    if (h->next) h->next->prev = h->prev;
}

bool guard_sound(BlockHeader *h)
{
    return memcmp(bytes_of(h) + h->size, kGuard, sizeof(kGuard)) == 0;
}

/* True when the injected failure is due for this allocation. */
bool failure_due(void)
{
    if (pool.fail_countdown == 0) return false;
    return --pool.fail_countdown == 0;
}

void report_damage(const char *what, const void *p)
{
    char text[128];
    snprintf(text, sizeof(text), "%s at block %p", what, p);
    kplat_message_box("KPOOL", text, 0x10);
}

/* The header of p when p is a live block; else reports and gives NULL. */
BlockHeader *live_header(void *p)
{
    BlockHeader *h = header_of(p);
    if (h->magic != kLiveMagic) {
        report_damage(h->magic == kDeadMagic ? "block freed twice" : "not a block of the pool", p);
        return NULL;
    }
    return h;
}

} // namespace

void *kplat_pool_alloc(size_t size)
{
    if (size > (size_t)-1 - kOverhead) return NULL;
    if (failure_due()) return NULL;
    BlockHeader *h = static_cast<BlockHeader *>(calloc(1, kOverhead + size));
    if (!h) return NULL;
    h->size = size;
    h->magic = kLiveMagic;
    memcpy(bytes_of(h) + size, kGuard, sizeof(kGuard));
    link_block(h);
    pool.live_bytes += size;
    pool.live_blocks++;
    return bytes_of(h);
}

void *kplat_pool_realloc(void *p, size_t size)
{
    if (!p) return kplat_pool_alloc(size);
    BlockHeader *h = live_header(p);
    if (!h) return NULL;
    if (size > (size_t)-1 - kOverhead) return NULL;
    if (failure_due()) return NULL;
    size_t old_size = h->size;
    unlink_block(h);
    BlockHeader *n = static_cast<BlockHeader *>(realloc(h, kOverhead + size));
    if (!n) {
        link_block(h);
        return NULL;
    }
    if (size > old_size) memset(bytes_of(n) + old_size, 0, size - old_size);
    n->size = size;
    memcpy(bytes_of(n) + size, kGuard, sizeof(kGuard));
    link_block(n);
    pool.live_bytes = pool.live_bytes - old_size + size;
    return bytes_of(n);
}

void kplat_pool_free(void *p)
{
    if (!p) return;
    BlockHeader *h = live_header(p);
    if (!h) return;
    unlink_block(h);
    pool.live_bytes -= h->size;
    pool.live_blocks--;
    h->magic = kDeadMagic;
    free(h);
}

unsigned long kplat_pool_check(void)
{
    unsigned long damaged = 0;
    BlockHeader *prev = NULL;
    for (BlockHeader *h = pool.first; h; prev = h, h = h->next) {
        if (h->magic != kLiveMagic || h->prev != prev) {
            /* The links themselves cannot be trusted past this block. */
            report_damage("damaged block header", bytes_of(h));
            return damaged + 1;
        }
        if (!guard_sound(h)) {
            report_damage("write past the end of the block", bytes_of(h));
            damaged++;
        }
    }
    return damaged;
}

int kplat_pool_block_size(const void *p, size_t *size)
{
    if (!p) return 0;
    const BlockHeader *h = header_of(const_cast<void *>(p));
    if (h->magic != kLiveMagic) return 0;
    *size = h->size;
    return 1;
}

size_t kplat_pool_live_bytes(void)
{
    return pool.live_bytes;
}

size_t kplat_pool_live_blocks(void)
{
    return pool.live_blocks;
}

void kplat_pool_fail_at(unsigned long n)
{
    pool.fail_countdown = n;
}
