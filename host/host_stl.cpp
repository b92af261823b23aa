/* host_stl.cpp: the host program's streaming STL reader (host_stl_read;
 * host/host_stl.h).  Nothing of the file is trusted: the binary count is
 * checked against the file's size before a triangle is read, ASCII tokens
 * are checked one by one, and numbers are parsed with std::from_chars (no
 * locale). */
#include "host_stl.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Owns the stream that host_stl_read opens, so every return path closes it; the reading functions
// only borrow the raw pointer and must not close it.
struct File {
    FILE *f = nullptr;
    ~File()
    {
        if (f) fclose(f);
    }
};

// Measures by seeking to the end and leaves the stream back at the start. The 64-bit calls matter
// on Windows, where long has 32 bits. A negative result means the stream cannot be measured, and
// host_stl_read then gives up.
int64_t file_size(FILE *f)
{
#if defined(_WIN32)
    if (_fseeki64(f, 0, SEEK_END) != 0) return -1;
    int64_t n = _ftelli64(f);
    _fseeki64(f, 0, SEEK_SET);
#else
    if (fseeko(f, 0, SEEK_END) != 0) return -1;
    int64_t n = ftello(f);
    fseeko(f, 0, SEEK_SET);
#endif
    return n;
}

uint32_t le32(const unsigned char *p)
{
    // Each byte is widened before its shift, since a high byte shifted by 24 would overflow int.
    // The result does not depend on the machine's byte order: 02 01 00 00 gives 258.
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

float lefloat(const unsigned char *p)
{
    uint32_t u = le32(p);
    float v;
    // Copying the bits avoids a pointer cast that would break the aliasing rules; 00 00 80 3F
    // becomes 1.0.
    std::memcpy(&v, &u, sizeof v);
    return v;
}

// Reached only after host_stl_read has compared count with the file's size. Triangles go out while
// reading, so the callback may already have had some when a later one fails.
bool read_binary(FILE *f, const unsigned char head[84], uint32_t count, const StlSolidFn &on_solid,
                 const StlTriangleFn &on_triangle, StlReadInfo *info, std::string *error)
{
    // The header need not contain a NUL, so the search stops at its 80 bytes and never runs into
    // the count.
    std::string name((const char *)head, strnlen((const char *)head, 80));
    while (!name.empty() && (name.back() == ' ' || name.back() == '\r' || name.back() == '\n'))
        name.pop_back();
    info->binary = true;
    info->solids = 1;
    if (on_solid) on_solid(0, name);
    if (fseek(f, 84, SEEK_SET) != 0) {
        *error = "cannot read the triangles";
        return false;
    }
    // One buffer of 51200 bytes serves the whole file whatever its count; 2500 triangles arrive as
    // blocks of 1024, 1024 and 452.
    const size_t per_block = 1024;
    std::vector<unsigned char> block(per_block * 50);
    uint64_t done = 0;
    while (done < count) {
        size_t want = (size_t)std::min<uint64_t>(per_block, count - done);
        if (fread(block.data(), 50, want, f) != want) {
            *error = "truncated binary STL: triangle " + std::to_string(done + 1) + " of " +
                     std::to_string(count) + " cannot be read";
            return false;
        }
        for (size_t i = 0; i < want; i++) {
            // Skips the 12 bytes of the normal; the two attribute bytes at the end of the record
            // are not looked at either.
            const unsigned char *t = block.data() + i * 50 + 12;
            StlTriangle tri;
            tri.solid = 0;
            for (int c = 0; c < 3; c++)
                for (int k = 0; k < 3; k++) {
                    float v = lefloat(t + (c * 3 + k) * 4);
                    if (!std::isfinite(v)) {
                        *error = "malformed binary STL: triangle " + std::to_string(done + i + 1) +
                                 " has a coordinate that is not a finite number";
                        return false;
                    }
                    tri.corner[c][k] = v;
                }
            // Counted before the callback runs, so the triangle on which a caller stops is
            // included.
            info->triangles++;
            if (on_triangle && !on_triangle(tri)) return true;
        }
        done += want;
    }
    return true;
}

/* Tokens of an ASCII STL, read in chunks, with line numbers. */
class Tokens {
public:
    explicit Tokens(FILE *f) : f_(f), buf_(1 << 16) {}

    /* The next whitespace-separated token; false at the end of the file. */
    bool next(std::string *tok)
    {
        tok->clear();
        int c;
        while ((c = get()) != EOF && is_space(c)) {
        }
        if (c == EOF) return false;
        // Noted at the token's first character: reading the newline that ends a token already
        // advances line_, and errors would otherwise name the following line.
        tok_line_ = line_;
        bool cut = false;
        // The character that ends the token is consumed too and stays in last_, which rest_of_line
        // depends on.
        do {
            if (tok->size() < max_token) tok->push_back((char)c);
            else cut = true;
        } while ((c = get()) != EOF && !is_space(c));
        /* A longer token is no keyword and no number: a control byte at its
         * end makes sure it never passes for one. */
        if (cut) tok->push_back('\x01');
        return true;
    }
    /* The rest of the current line (a solid's name), trimmed. */
    std::string rest_of_line()
    {
        std::string s;
        int c;
        // The newline after the token is already gone when the line held nothing more. Reading on
        // after "solid" alone on its line would take the following facet line as the name.
        if (last_ == '\n') return s;
        // Characters past max_name are still read, only not kept, so the next token starts on the
        // following line.
        while ((c = get()) != EOF && c != '\n')
            if (s.size() < max_name) s.push_back((char)c);
        size_t a = s.find_first_not_of(" \t\r"), b = s.find_last_not_of(" \t\r");
        return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
    }
    unsigned long line() const { return tok_line_; }

private:
    static const size_t max_token = 256, max_name = 1024;
    static bool is_space(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }
    int get()
    {
        if (pos_ == len_) {
            len_ = fread(buf_.data(), 1, buf_.size(), f_);
            pos_ = 0;
            if (len_ == 0) return last_ = EOF;
        }
        // The cast keeps a 0xFF byte at 255, distinct from EOF.
        last_ = (unsigned char)buf_[pos_++];
        if (last_ == '\n') line_++;
        return last_;
    }
    FILE *f_;
    std::vector<char> buf_;
    size_t pos_ = 0, len_ = 0;
    int last_ = 0;
    unsigned long line_ = 1, tok_line_ = 1;
};

/* A token as an error line shows it: quoted, cut to 40 characters. */
std::string shown(const std::string &tok)
{
    return "'" + (tok.size() > 40 ? tok.substr(0, 40) + "..." : tok) + "'";
}

// Only tok is folded to lower case, so word must be given in lower case. Folding covers A to Z
// alone and ignores the locale.
bool same_word(const std::string &tok, const char *word)
{
    size_t n = std::strlen(word);
    if (tok.size() != n) return false;
    for (size_t i = 0; i < n; i++) {
        char c = tok[i];
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
        if (c != word[i]) return false;
    }
    return true;
}

bool parse_number(const std::string &tok, double *out)
{
    const char *b = tok.data(), *e = b + tok.size();
    // std::from_chars takes no leading plus sign, which STL files may carry.
    if (b != e && *b == '+') b++;
    auto r = std::from_chars(b, e, *out);
    // The whole token must be used up, so "1.5x" fails. The finite check is needed because
    // from_chars accepts "inf" and "nan".
    return r.ec == std::errc() && r.ptr == e && std::isfinite(*out);
}

bool read_ascii(FILE *f, const StlSolidFn &on_solid, const StlTriangleFn &on_triangle,
                StlReadInfo *info, std::string *error)
{
    Tokens t(f);
    std::string tok;
    auto fail = [&](const std::string &what) {
        *error = "malformed ASCII STL at line " + std::to_string(t.line()) + ": " + what;
        return false;
    };
    auto truncated = [&](const char *where) {
        *error = std::string("truncated ASCII STL: the file ends ") + where;
        return false;
    };
    // The helpers set *error themselves and return false, so a chain joined with || stops at the
    // first failure and keeps its message.
    auto expect = [&](const char *word, const char *where) {
        if (!t.next(&tok)) return truncated(where);
        if (!same_word(tok, word)) return fail(std::string("expected '") + word + "', found " + shown(tok));
        return true;
    };
    auto numbers = [&](double v[3], const char *where) {
        for (int k = 0; k < 3; k++) {
            if (!t.next(&tok)) return truncated(where);
            if (!parse_number(tok, &v[k])) return fail(shown(tok) + " is not a finite number");
        }
        return true;
    };

    bool any = false;
    while (t.next(&tok)) {
        if (!same_word(tok, "solid"))
            return fail(any ? "expected 'solid' or the end of the file, found " + shown(tok)
                            : "expected 'solid', found " + shown(tok));
        any = true;
        uint32_t index = info->solids++;
        if (on_solid) on_solid(index, t.rest_of_line());
        for (;;) {
            if (!t.next(&tok)) return truncated("inside a solid (no 'endsolid')");
            if (same_word(tok, "endsolid")) {
                // Drops the name that may follow endsolid, which would otherwise be taken for the
                // next keyword.
                t.rest_of_line();
                break;
            }
            if (!same_word(tok, "facet")) return fail("expected 'facet' or 'endsolid', found " + shown(tok));
            // The normal must be three finite numbers, but it is not passed on to the callback.
            double normal[3];
            StlTriangle tri;
            tri.solid = index;
            if (!expect("normal", "inside a facet") || !numbers(normal, "inside a facet") ||
                !expect("outer", "inside a facet") || !expect("loop", "inside a facet"))
                return false;
            for (int c = 0; c < 3; c++)
                if (!expect("vertex", "inside a facet") || !numbers(tri.corner[c], "inside a facet"))
                    return false;
            if (!t.next(&tok)) return truncated("inside a facet");
            if (same_word(tok, "vertex")) return fail("a facet with more than three vertices");
            if (!same_word(tok, "endloop")) return fail("expected 'endloop', found " + shown(tok));
            if (!expect("endfacet", "inside a facet")) return false;
            info->triangles++;
            if (on_triangle && !on_triangle(tri)) return true;
        }
    }
    if (!any) {
        *error = "empty STL file";
        return false;
    }
    return true;
}

} // namespace

// Resets *info, then picks the binary or ASCII reader from the size, the count and the first
// bytes. After a failure *info keeps what was counted up to that point.
bool host_stl_read(const char *path, const StlSolidFn &on_solid, const StlTriangleFn &on_triangle,
                   StlReadInfo *info, std::string *error)
{
    *info = StlReadInfo();
    File file;
    file.f = fopen(path, "rb");
    if (file.f == nullptr) {
        *error = std::string("cannot open ") + path + ": " + std::strerror(errno);
        return false;
    }
    int64_t size = file_size(file.f);
    if (size < 0) {
        *error = std::string("cannot read ") + path;
        return false;
    }
    unsigned char head[84] = {0};
    size_t got = fread(head, 1, sizeof head, file.f);
    // Both probes rewind, because the ASCII reader starts from the current position.
    fseek(file.f, 0, SEEK_SET);

    /* Text or not: binary counts and floats bring control bytes, NULs most
     * of all, within the first few hundred bytes. */
    unsigned char probe[512];
    size_t probed = fread(probe, 1, sizeof probe, file.f);
    fseek(file.f, 0, SEEK_SET);
    bool textual = true;
    for (size_t i = 0; i < probed; i++)
        if (probe[i] < 9 || (probe[i] > 13 && probe[i] < 32)) textual = false;

    size_t lead = 0;
    while (lead < got && (head[lead] == ' ' || head[lead] == '\t' || head[lead] == '\r' || head[lead] == '\n'))
        lead++;
    // Tests only a prefix, so "solidx" passes here; the ASCII reader then compares the whole token
    // and rejects it.
    bool solid_word = got - lead >= 5 && same_word(std::string((const char *)head + lead, 5), "solid");

    if (got == sizeof head) {
        uint32_t count = le32(head + 80);
        // Computed in 64 bits, as the largest count needs over 214 billion bytes. In a text file
        // these four bytes are just characters: four spaces read as 538976288 triangles, far from
        // the real size.
        int64_t expected = 84 + 50 * (int64_t)count;
        bool ascii = solid_word && textual;
        // With a count of 2, expected is 184. A file of 184 bytes is binary whatever its header
        // says; one of 200 is binary unless it looks like ASCII, and its surplus is ignored.
        if (size == expected || (!ascii && size > expected))
            return read_binary(file.f, head, count, on_solid, on_triangle, info, error);
        if (!ascii) {
            *error = "truncated binary STL: " + std::to_string(count) + " triangles need " +
                     std::to_string(expected) + " bytes, the file has " + std::to_string(size);
            return false;
        }
    } else if (!solid_word) {
        *error = got == 0 ? "empty STL file"
                          : "truncated STL: " + std::to_string(got) + " bytes are no ASCII solid and too few for a binary header";
        return false;
    }
    // Reached by text starting with "solid" whose size does not match the count, or by a file
    // under 84 bytes that starts so.
    return read_ascii(file.f, on_solid, on_triangle, info, error);
}
