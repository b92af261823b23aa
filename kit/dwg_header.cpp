/* Stands in for the outside drawing reading kit: the DWG header variables and classes.
 *
 * dwg_header.cpp: read_header_vars and read_classes (declared in
 * dwg_internal.h) for every release from R13 to R2018.  Both sections are
 * bit streams framed by the file structure stage (File::header,
 * File::classes: the data without sentinels and size).  From R2007 on each
 * begins with its size in bits and keeps its texts in a string stream of
 * its own at the end of the data, found backwards from that size.
 * The header variables stand in a fixed order per release; this reads the
 * whole order up to the last value the kit keeps (the linetype handles
 * BYLAYER, BYBLOCK, CONTINUOUS), skipping what it does not keep, so that a
 * release's extra fields are read exactly where they stand.
 */
#include "dwg_internal.h"

#include <cstdio>
#include <cstring>

namespace kit {
namespace dwg {

namespace {

/* The string stream of an R2007+ section or object whose data ends at bit
 * end (exclusive) of b: the last bit tells whether there are texts, the 16
 * bits before it their size in bits (a second 16 bits before those when the
 * size's top bit is set, for its high part).  An empty stream when there is
 * none or its size does not fit. */
static Bits string_stream(const Bits &b, size_t end)
{
    Bits none = b.sub(0, 0);
    if (end == 0 || end > b.size_bits) return none;
    Bits t = b;
    size_t at = end - 1;
    t.seek(at);
    if (!t.B() || at < 16) return none;
    at -= 16;
    t.seek(at);
    size_t n = t.RS();
    if (n & 0x8000) {
        if (at < 16) return none;
        at -= 16;
        t.seek(at);
        size_t hi = t.RS();
        n = (n & 0x7FFF) | (hi << 15);
    }
    if (t.bad || n > at) return none;
    return b.sub(at - n, at);
}

/* Julian day and milliseconds into the day, as one fractional day. */
static double julian(Bits &b)
{
    double day = b.BL();
    double ms = b.BL();
    return day + ms / 86400000.0;
}

/* The code page names as DXF writes $DWGCODEPAGE, by the file's number. */
static const char *const CODE_PAGE_NAMES[] = {
    "",          "ASCII",     "ISO8859-1", "ISO8859-2", "ISO8859-3", "ISO8859-4", "ISO8859-5",
    "ISO8859-6", "ISO8859-7", "ISO8859-8", "ISO8859-9", "DOS437",    "DOS850",    "DOS852",
    "DOS855",    "DOS857",    "DOS860",    "DOS861",    "DOS863",    "DOS864",    "DOS865",
    "DOS869",    "DOS932",    "MACINTOSH", "BIG5",      "KSC5601",   "JOHAB",     "DOS866",
    "ANSI_1250", "ANSI_1251", "ANSI_1252", "GB2312",    "ANSI_1253", "ANSI_1254", "ANSI_1255",
    "ANSI_1256", "ANSI_1257", "ANSI_874",  "ANSI_932",  "ANSI_936",  "ANSI_949",  "ANSI_950",
    "ANSI_1361", "ANSI_1200", "ANSI_1258",
};

static void copy_text(char *dst, size_t cap, const char *src)
{
    size_t n = std::strlen(src);
    if (n >= cap) n = cap - 1;
    std::memcpy(dst, src, n);
    dst[n] = 0;
}

/* The reader of the header variables: the data stream, and from R2007 on
 * the string stream that holds the texts. */
struct Vars {
    Bits b, s, hd;
    int v;
    bool R13_14() const { return v <= R14; }
    bool since(int r) const { return v >= r; }
    void skipB(int n) { while (n--) b.B(); }
    void skipBS(int n) { while (n--) b.BS(); }
    void skipBL(int n) { while (n--) b.BL(); }
    void skipBD(int n) { while (n--) b.BD(); }
    void skipRC(int n) { while (n--) b.RC(); }
    void skip3BD(int n) { double p[3]; while (n--) b.BD3(p); }
    void skip2RD(int n) { double p[2]; while (n--) b.RD2(p); }
    void skipH(int n) { while (n--) hs().H(); }
    /* From R2007 on the references are in a handle stream after the data. */
    Bits &hs() { return v >= R2007 ? hd : b; }
    void skipT(int n) { while (n--) (v >= R2007 ? s : b).T(); }
    /* CMC: the index; R2004+ the colour word, flags and the names they
     * announce (from the string stream from R2007 on). */
    void skipCMC()
    {
        b.BS();
        if (v < R2004) return;
        b.BL();
        unsigned flags = b.RC();
        if (flags & 1) skipT(1);
        if (flags & 2) skipT(1);
    }
    uint64_t handle() { return absolute_handle(hs().H(), 0); }
};

} // namespace

const char *code_page_name(unsigned number)
{
    return number < sizeof CODE_PAGE_NAMES / sizeof *CODE_PAGE_NAMES ? CODE_PAGE_NAMES[number] : "";
}

bool read_header_vars(const File &f, Drawing &d, HeaderHandles &out)
{
    out = HeaderHandles();
    DWGKIT_HEADER &h = d.header;
    char ver[16];
    std::snprintf(ver, sizeof ver, "AC%04d", f.version);
    copy_text(h.version, sizeof h.version, ver);
    /* From R2007 on the texts are Unicode and DXF names the code page
     * ANSI_1252 whatever number the file header holds. */
    const char *cp = f.version >= R2007 ? "ANSI_1252" : code_page_name(f.codepage);
    if (!*cp && f.codepage) audit(d, "code page number " + std::to_string(f.codepage) + " is not known");
    copy_text(h.codepage, sizeof h.codepage, cp);
    h.measurement = f.measurement;
    h.lunits = 2;
    d.has_header = true;
    if (!f.header || f.header_size == 0) {
        audit(d, "the header variables section is empty: its values are left at their defaults");
        return false;
    }

    Vars x;
    x.v = f.version;
    x.b = Bits(f.header, f.header_size, f.version);
    x.s = x.b.sub(0, 0);
    x.hd = x.b;
    if (f.version >= R2007) {
        size_t bits = x.b.RL();
        if (bits > x.b.size_bits) {
            audit(d, "the header variables claim " + std::to_string(bits) + " bits, more than their section holds");
            bits = x.b.size_bits;
        }
        x.s = string_stream(x.b, bits);
        x.hd = x.b.sub(bits, x.b.size_bits);
        x.b.size_bits = bits;
    }
    Bits &b = x.b;
    if (x.since(R2013)) b.BLL();            /* REQUIREDVERSIONS */
    x.skipBD(4);
    x.skipT(4);
    x.skipBL(2);
    if (x.R13_14()) b.BS();
    if (!x.since(R2004)) x.skipH(1);         /* the current viewport entity */
    x.skipB(2);                              /* DIMASO DIMSHO */
    if (x.R13_14()) b.B();                   /* DIMSAV */
    x.skipB(7);                              /* PLINEGEN ... LIMCHECK */
    if (x.R13_14() || x.since(R2004)) b.B(); /* R13/R14 BLIPMODE; R2004+ a flag of its own */
    x.skipB(4);                              /* USRTIMER SKPOLY ANGDIR SPLFRAME */
    if (x.R13_14()) x.skipB(2);              /* ATTREQ ATTDIA */
    x.skipB(2);                              /* MIRRTEXT WORLDVIEW */
    if (x.R13_14()) b.B();                   /* WIREFRAME */
    x.skipB(3);                              /* TILEMODE PLIMCHECK VISRETAIN */
    if (x.R13_14()) b.B();                   /* DELOBJ */
    x.skipB(2);                              /* DISPSILH PELLIPSE */
    b.BS();                                  /* PROXYGRAPHICS */
    if (x.R13_14()) b.BS();                  /* DRAGMODE */
    b.BS();                                  /* TREEDEPTH */
    int16_t lunits = b.BS();
    int16_t luprec = b.BS();
    if (!b.bad) {
        h.lunits = lunits;
        h.luprec = luprec;
    }
    x.skipBS(2);                             /* AUNITS AUPREC */
    if (x.R13_14()) b.BS();                  /* OSMODE */
    b.BS();                                  /* ATTMODE */
    if (x.R13_14()) b.BS();                  /* COORDS */
    b.BS();                                  /* PDMODE */
    if (x.R13_14()) b.BS();                  /* PICKSTYLE */
    if (x.since(R2004)) x.skipBL(3);
    x.skipBS(5 + 14);                        /* USERI1-5, SPLINESEGS ... TEXTQLTY */
    x.skipBD(21);                            /* LTSCALE ... CELTSCALE */
    x.skipT(1);                              /* MENUNAME */
    double tdcreate = julian(b);
    double tdupdate = julian(b);
    if (!b.bad) {
        h.tdcreate = tdcreate;
        h.tdupdate = tdupdate;
    }
    if (x.since(R2004)) x.skipBL(3);
    x.skipBL(4);                             /* TDINDWG TDUSRTIMER */
    x.skipCMC();                             /* CECOLOR */
    uint64_t seed = absolute_handle(b.H(), 0); /* HANDSEED: a value, in the data stream */
    if (!b.bad) {
        out.seed = seed;
        if (seed > d.top_file_handle) d.top_file_handle = seed;
    }
    x.skipH(3);                              /* CLAYER TEXTSTYLE CELTYPE */
    if (x.since(R2007)) x.skipH(1);          /* CMATERIAL */
    x.skipH(2);                              /* DIMSTYLE CMLSTYLE */
    if (x.since(R2000)) b.BD();              /* PSVPSCALE */
    /* Each space's limits, elevation and UCS, after its base and extents. */
    auto limits_and_ucs = [&] {
        x.skip2RD(2);                        /* LIMMIN LIMMAX */
        b.BD();                              /* ELEVATION */
        x.skip3BD(3);                        /* UCSORG UCSXDIR UCSYDIR */
        x.skipH(1);                          /* UCSNAME */
        if (x.since(R2000)) {
            x.skipH(1);                      /* UCSORTHOREF */
            b.BS();                          /* UCSORTHOVIEW */
            x.skipH(1);                      /* UCSBASE */
            x.skip3BD(6);                    /* UCSORGTOP ... UCSORGBACK */
        }
    };
    x.skip3BD(3);                            /* paper space: INSBASE EXTMIN EXTMAX */
    limits_and_ucs();
    /* model space */
    double insbase[3], extmin[3], extmax[3];
    b.BD3(insbase);
    b.BD3(extmin);
    b.BD3(extmax);
    if (!b.bad) {
        std::memcpy(h.insbase, insbase, sizeof insbase);
        std::memcpy(h.extmin, extmin, sizeof extmin);
        std::memcpy(h.extmax, extmax, sizeof extmax);
    }
    limits_and_ucs();
    if (x.since(R2000)) x.skipT(2);          /* DIMPOST DIMAPOST */
    if (x.R13_14()) {
        x.skipB(11);                         /* DIMTOL ... DIMSOXD */
        x.skipRC(2);                         /* DIMALTD DIMZIN */
        x.skipB(2);                          /* DIMSD1 DIMSD2 */
        x.skipRC(3);                         /* DIMTOLJ DIMJUST DIMFIT */
        b.B();                               /* DIMUPT */
        x.skipRC(4);                         /* DIMTZIN DIMALTZ DIMALTTZ DIMTAD */
        x.skipBS(6);                         /* DIMUNIT ... DIMALTTD */
        x.skipH(1);                          /* DIMTXSTY */
    }
    x.skipBD(9);                             /* DIMSCALE ... DIMTM */
    if (x.since(R2007)) {
        x.skipBD(2);                         /* DIMFXL DIMJOGANG */
        b.BS();                              /* DIMTFILL */
        x.skipCMC();                         /* DIMTFILLCLR */
    }
    if (x.since(R2000)) {
        x.skipB(6);                          /* DIMTOL ... DIMSE2 */
        x.skipBS(3);                         /* DIMTAD DIMZIN DIMAZIN */
    }
    if (x.since(R2007)) b.BS();              /* DIMARCSYM */
    x.skipBD(8);                             /* DIMTXT ... DIMGAP */
    if (x.R13_14()) x.skipT(5);              /* DIMPOST DIMAPOST DIMBLK DIMBLK1 DIMBLK2 */
    if (x.since(R2000)) {
        b.BD();                              /* DIMALTRND */
        b.B();                               /* DIMALT */
        b.BS();                              /* DIMALTD */
        x.skipB(4);                          /* DIMTOFL DIMSAH DIMTIX DIMSOXD */
    }
    x.skipCMC();                             /* DIMCLRD DIMCLRE DIMCLRT */
    x.skipCMC();
    x.skipCMC();
    if (x.since(R2000)) {
        x.skipBS(11);                        /* DIMADEC ... DIMJUST */
        x.skipB(2);                          /* DIMSD1 DIMSD2 */
        x.skipBS(4);                         /* DIMTOLJ DIMTZIN DIMALTZ DIMALTTZ */
        b.B();                               /* DIMUPT */
        b.BS();                              /* DIMATFIT */
    }
    if (x.since(R2007)) b.B();               /* DIMFXLON */
    if (x.since(R2010)) {
        b.B();                               /* DIMTXTDIRECTION */
        b.BD();                              /* DIMALTMZF */
        x.skipT(1);                          /* DIMALTMZS */
        b.BD();                              /* DIMMZF */
        x.skipT(1);                          /* DIMMZS */
    }
    if (x.since(R2000)) x.skipH(5);          /* DIMTXSTY DIMLDRBLK DIMBLK DIMBLK1 DIMBLK2 */
    if (x.since(R2007)) x.skipH(3);          /* DIMLTYPE DIMLTEX1 DIMLTEX2 */
    if (x.since(R2000)) x.skipBS(2);         /* DIMLWD DIMLWE */
    out.block_control = x.handle();
    out.layer_control = x.handle();
    x.skipH(1);                              /* STYLE control */
    out.ltype_control = x.handle();
    x.skipH(5);                              /* VIEW UCS VPORT APPID DIMSTYLE controls */
    if (!x.since(R2004)) x.skipH(1);         /* viewport entity header control */
    x.skipH(3);                              /* ACAD_GROUP, ACAD_MLINESTYLE, named objects dictionaries */
    int16_t insunits = 0;
    if (x.since(R2000)) {
        x.skipBS(2);                         /* TSTACKALIGN TSTACKSIZE */
        x.skipT(2);                          /* HYPERLINKBASE STYLESHEET */
        x.skipH(3);                          /* LAYOUTS PLOTSETTINGS PLOTSTYLES dictionaries */
        if (x.since(R2004)) x.skipH(2);      /* MATERIALS COLORS dictionaries */
        if (x.since(R2007)) x.skipH(1);      /* VISUALSTYLE dictionary */
        if (x.since(R2013)) x.skipH(1);      /* one more handle */
        b.BL();                              /* flags: CELWEIGHT ENDCAPS JOINSTYLE ... */
        insunits = b.BS();
        if (!b.bad) h.insunits = insunits;
        int16_t cepsntype = b.BS();
        if (cepsntype == 3) x.skipH(1);      /* CPSNID */
        x.skipT(2);                          /* FINGERPRINTGUID VERSIONGUID */
        if (x.since(R2004)) {
            x.skipRC(6);                     /* SORTENTS ... HALOGAP */
            x.skipBS(2);                     /* OBSCUREDCOLOR INTERSECTIONCOLOR */
            x.skipRC(2);                     /* OBSCUREDLTYPE INTERSECTIONDISPLAY */
            x.skipT(1);                      /* PROJECTNAME */
        }
    }
    out.paper_space = x.handle();
    out.model_space = x.handle();
    out.bylayer_ltype = x.handle();
    out.byblock_ltype = x.handle();
    out.continuous_ltype = x.handle();
    /* The values are kept as they come, each while its stream was sound;
     * the handles only when all of them were read. */
    if (b.bad || x.s.bad || x.hd.bad) {
        audit(d, "the header variables end before their last value: they are read up to there");
        out.block_control = out.layer_control = out.ltype_control = 0;
        out.paper_space = out.model_space = 0;
        out.bylayer_ltype = out.byblock_ltype = out.continuous_ltype = 0;
    }
    return !(b.bad || x.s.bad || x.hd.bad);
}

/* ------------------------------------------------------------ classes */

bool read_classes(File &f, Drawing &d)
{
    f.class_list.clear();
    if (!f.classes || f.classes_size == 0) {
        audit(d, "the classes section is empty: objects of classes are read by number only");
        return false;
    }
    Bits b(f.classes, f.classes_size, f.version);
    Bits s = b.sub(0, 0);
    if (f.version >= R2007) {
        size_t bits = b.RL();
        if (bits > b.size_bits) bits = b.size_bits;
        s = string_stream(b, bits);
        b.size_bits = bits;
    }
    Bits &t = f.version >= R2007 ? s : b;
    size_t count = SIZE_MAX;
    if (f.version >= R2004) {
        int max_number = b.BS();
        b.RC();
        b.RC();
        b.B();
        count = max_number >= 500 ? (size_t)(max_number - 499) : 0;
    }
    /* A class takes more than 40 bits: the count is bounded by that. */
    if (count != SIZE_MAX && count > b.left() / 40 + 1) {
        audit(d, "the classes section claims " + std::to_string(count) + " classes, more than it holds");
        count = b.left() / 40 + 1;
    }
    while (f.class_list.size() < count && b.left() >= 40 && !b.bad) {
        Class c;
        c.number = (uint16_t)b.BS();
        c.proxy_flags = (uint16_t)b.BS();
        c.app_name = t.T();
        c.cpp_name = t.T();
        c.dxf_name = t.T();
        c.was_zombie = b.B() != 0;
        c.item_class_id = (uint16_t)b.BS();
        if (f.version >= R2004) {
            b.BL();                          /* instance count */
            b.BL();                          /* release and maintenance release */
            b.BL();
            b.BL();
            b.BL();
        }
        if (b.bad || t.bad) break;
        f.class_list.push_back(c);
    }
    if (b.bad || t.bad) {
        audit(d, "the classes section ends inside class " + std::to_string(f.class_list.size() + 1) +
                     ": the classes before it are kept");
        return !f.class_list.empty();
    }
    return true;
}

} // namespace dwg
} // namespace kit
