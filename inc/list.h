/* list.h: List<T>, the typed, growable, sparse, 1-based array of the
 * library and the plug-ins (header only).
 *
 * Positions start at 1; a position is valid when 0 < p < next and holds an
 * item when its presence byte is 1.  `next` is one past the highest position
 * stored.  The arrays come from the ordinary heap (new (std::nothrow), never
 * the traced allocator) and grow linearly by `grow_by`; they never shrink.
 * Items are copied by the item type's assignment, so records with their own
 * copy rules (K_ELEMENT) are copied properly.
 *
 * Status of every member that returns short: 1 success, 0 failure.  A failed
 * call leaves the list as it was and its output untouched.
 *
 * The arrays are arrays of T, value-initialised (plain records start as
 * zeros): T needs a default constructor and an assignment operator. */
#ifndef LIST_H
#define LIST_H

#include <new>
#include <stdint.h>
#include <string.h>
#include "kelm_base.h"
#include "kmem.h"

template <class T>
class List {
public:
    /* An empty list of n slots growing by n.  When the arrays cannot be
     * allocated the list starts with no slots; the first put allocates. */
    explicit List(unsigned long n = 10)
        : items_(NULL), flags_(NULL), grow_by_(n), capacity_(0), next_(1)
    {
        if (alloc_arrays(n, &items_, &flags_))
            capacity_ = n;
    }

    /* A deep copy: the same capacity, growth and next position, every slot
     * copied.  When an array cannot be allocated this is reported through
     * the assertion and the copy is left empty (no slots, next 1). */
    List(const List &src)
        : items_(NULL), flags_(NULL), grow_by_(src.grow_by_), capacity_(0), next_(1)
    {
        copy_from(src, 79, 80);
    }

    /* Frees the own arrays, then copies as the copy constructor does
     * (assertion and an empty list when an array cannot be allocated). */
    List &operator=(const List &src)
    {
        if (this == &src) return *this;
        release();
        grow_by_ = src.grow_by_;
        copy_from(src, 107, 108);
        return *this;
    }

    ~List() { release(); }

    /* Stores a copy of item at position p, growing the arrays when p lies
     * beyond them (to capacity + grow_by, or to p when that is too small).
     * 0 for p = 0 or when memory runs out (the list is then unchanged). */
    short put(unsigned long p, const T &item)
    {
        if (p == 0) return 0;
        if (p - 1 >= capacity_) {
            unsigned long want = capacity_ + grow_by_;
            if (want < capacity_ || want < p) want = p;   /* overflow or too small */
            T *ni = NULL;
            char *nf = NULL;
            if (!alloc_arrays(want, &ni, &nf)) return 0;
            for (unsigned long i = 0; i < capacity_; i++) ni[i] = items_[i];
            if (capacity_) memcpy(nf, flags_, capacity_);
            /* The item may live in the old array: copy it before freeing. */
            ni[p - 1] = item;
            delete[] items_;
            delete[] flags_;
            items_ = ni;
            flags_ = nf;
            capacity_ = want;
        } else {
            items_[p - 1] = item;
        }
        flags_[p - 1] = 1;
        if (next_ - 1 < p) next_ = p + 1;
        return 1;
    }

    /* put(next_free(), item). */
    short append(const T &item) { return put(next_, item); }

    /* Copies the item at p into *out when p is valid and present. */
    short get(unsigned long p, T *out) const
    {
        if (!is_present(p) || out == NULL) return 0;
        *out = items_[p - 1];
        return 1;
    }

    /* Sets *out to the item at p inside the array when p is valid and
     * present; the pointer stays valid until the arrays next grow. */
    short getptr(unsigned long p, T **out) const
    {
        if (!is_present(p) || out == NULL) return 0;
        *out = &items_[p - 1];
        return 1;
    }

    /* The item at position 1 inside the array (the start of a contiguous
     * run of items), or NULL when position 1 holds nothing. */
    T *getptr() const { return is_present(1) ? &items_[0] : NULL; }

    /* 1 when 0 < p < next. */
    short is_valid(unsigned long p) const { return (p > 0 && p < next_) ? 1 : 0; }

    /* Marks a valid position absent; its item stays in the array and next
     * is unchanged.  0 for an invalid position. */
    short remove(unsigned long p)
    {
        if (!is_valid(p)) return 0;
        flags_[p - 1] = 0;
        return 1;
    }

    /* Closes the gaps: the present items move down in their order and next
     * becomes their count + 1.  Positions from the new next on are left
     * absent, so a later sparse put never revives an old item. */
    void compact()
    {
        const unsigned long used = next_ - 1;
        unsigned long w = 0;
        for (unsigned long r = 0; r < used; r++) {
            if (!flags_[r]) continue;
            if (w != r) {
                items_[w] = items_[r];
                flags_[w] = 1;
            }
            w++;
        }
        for (unsigned long r = w; r < used; r++) flags_[r] = 0;
        next_ = w + 1;
    }

    /* Makes the list logically empty (next 1), keeping arrays and capacity;
     * every slot becomes absent. */
    void rewind()
    {
        for (unsigned long r = 0; r + 1 < next_; r++) flags_[r] = 0;
        next_ = 1;
    }

    /* One past the highest position stored (1 for an empty list). */
    unsigned long next_free() const { return next_; }

    /* The item array (position p is element p - 1); NULL without slots. */
    T *items() const { return items_; }

private:
    T *items_;                 /* capacity_ items */
    char *flags_;              /* capacity_ presence bytes: 1 present, 0 absent */
    unsigned long grow_by_;    /* growth step */
    unsigned long capacity_;   /* slots allocated */
    unsigned long next_;       /* one past the highest position stored */

    short is_present(unsigned long p) const
    {
        return (p > 0 && p < next_ && flags_[p - 1]) ? 1 : 0;
    }

    /* Both arrays of n slots, flags 0; 0 (nothing allocated) when either
     * cannot be had. */
    static int alloc_arrays(unsigned long n, T **items, char **flags)
    {
        *items = NULL;
        *flags = NULL;
        if ((uint64_t)n > (uint64_t)(SIZE_MAX / sizeof(T))) return 0;
        T *i = new (std::nothrow) T[n ? n : 1]();
        char *f = new (std::nothrow) char[n ? n : 1];
        if (i == NULL || f == NULL) {
            delete[] i;
            delete[] f;
            return 0;
        }
        memset(f, 0, n ? n : 1);
        *items = i;
        *flags = f;
        return 1;
    }

    void release()
    {
        delete[] items_;
        delete[] flags_;
        items_ = NULL;
        flags_ = NULL;
        capacity_ = 0;
        next_ = 1;
    }

    void copy_from(const List &src, int items_line, int flags_line)
    {
        capacity_ = 0;
        next_ = 1;
        unsigned long n = src.capacity_;
        if ((uint64_t)n > (uint64_t)(SIZE_MAX / sizeof(T))) {
            kelm_assert_failed_in_line("inc/list", items_line);
            return;
        }
        T *ni = new (std::nothrow) T[n ? n : 1]();
        if (ni == NULL) {
            kelm_assert_failed_in_line("inc/list", items_line);
            return;
        }
        char *nf = new (std::nothrow) char[n ? n : 1];
        if (nf == NULL) {
            delete[] ni;
            kelm_assert_failed_in_line("inc/list", flags_line);
            return;
        }
        for (unsigned long i = 0; i < n; i++) ni[i] = src.items_[i];
        if (n) memcpy(nf, src.flags_, n);
        else nf[0] = 0;
        items_ = ni;
        flags_ = nf;
        capacity_ = n;
        next_ = src.next_;
    }
};

#if defined(_WIN32) && !defined(_WIN64)
/* The list object of the 32-bit target: two pointers and three counts. */
static_assert(sizeof(List<double>) == 20, "List size");
#endif

#endif
