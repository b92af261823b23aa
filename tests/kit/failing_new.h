/* failing_new.h: the allocator of a test program that fails the allocation
 * its countdown reaches (when armed, >= 0), so that every allocation of an
 * operation can be made to fail in turn.  Include it in one file of the
 * program: it replaces the global new and delete. */
#ifndef FAILING_NEW_H
#define FAILING_NEW_H

#include <cstdlib>
#include <new>

static long fail_countdown = -1;

/* Both halves come from malloc and free: the compiler, seeing them inlined
 * into the standard containers, would otherwise warn of a mismatch. */
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void *operator new(std::size_t n)
{
    if (fail_countdown >= 0 && fail_countdown-- == 0) throw std::bad_alloc();
    void *p = std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    return p;
}
/* The nothrow form (the kit's own, and the standard library's temporary
 * buffers of stable_sort) from malloc too, so that it meets the delete below. */
void *operator new(std::size_t n, const std::nothrow_t &) noexcept
{
    if (fail_countdown >= 0 && fail_countdown-- == 0) return nullptr;
    return std::malloc(n ? n : 1);
}
void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }

#endif
