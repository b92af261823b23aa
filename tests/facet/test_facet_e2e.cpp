/* End-to-end tests of the facet output: kelmhost loads liblurvin.so, sends
 * the triangles of the STL fixtures, and ezdxf (Debian's python3-ezdxf under
 * /usr/bin/python3) reads the DXF back through check_dxf.py, which parses
 * the STL on its own.  Then kelmhost on bad input: every case must end with
 * one error line and a non-zero exit, never a signal, and leave no output.
 * A disk that fills at each stage of the output (the file size limit of the
 * process stands in for it, and a one-page tmpfs where root may mount one)
 * must end in a failure and no file.
 * Also a drawing made with every entity writer of the toolkit, read back by
 * ezdxf through check_all_writers.py.
 * Without python3 or ezdxf the reader tests report themselves skipped. */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "zq_dxf.h"

namespace {

namespace fs = std::filesystem;

const std::string data_dir = std::string(KELM_TEST_DATA) + "/facet/";

struct RunResult {
    int status = -1;   /* exit code, or -1 for a signal */
    std::string out, err;
};

std::string slurp(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string quote(const std::string &s) { return "'" + s + "'"; }

RunResult run(const std::string &cmd)
{
    fs::create_directories(FACET_WORK_DIR);
    fs::path out = fs::path(FACET_WORK_DIR) / "stdout.txt", err = fs::path(FACET_WORK_DIR) / "stderr.txt";
    int raw = std::system((cmd + " >" + quote(out.string()) + " 2>" + quote(err.string())).c_str());
    RunResult r;
    r.status = (raw != -1 && WIFEXITED(raw)) ? WEXITSTATUS(raw) : -1;
    r.out = slurp(out);
    r.err = slurp(err);
    return r;
}

std::string host(const std::string &args)
{
    return quote(FACET_KELMHOST) + " facets --plugin " + quote(FACET_PLUGIN) + " " + args;
}

bool have_ezdxf()
{
    return std::system("/usr/bin/python3 -c 'import ezdxf' >/dev/null 2>&1") == 0;
}

TEST(FacetEndToEnd, EzdxfReadsWhatKelmhostWrote)
{
    if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "/usr/bin/python3 is missing";
    if (!have_ezdxf()) GTEST_SKIP() << "python3-ezdxf is not installed";
    struct Row {
        const char *stl, *stl_unit, *unit;
        const char *summary; /* a line kelmhost prints */
    } rows[] = {
        {"six_solids.stl", "mm", "MILLIMETERS", "ASCII STL, 6 solids, 32 triangles"},
        {"six_solids.stl", "mm", "INCHES", "ASCII STL, 6 solids, 32 triangles"},
        {"cube_bin.stl", "mm", "INCHES", "binary STL, 1 solid, 12 triangles"},
        {"cube_bin.stl", "m", "MILLIMETERS", "binary STL, 1 solid, 12 triangles"},
    };
    for (const Row &r : rows) {
        std::string ctx = std::string(r.stl) + " " + r.stl_unit + " -> " + r.unit;
        fs::path dxf = fs::path(FACET_WORK_DIR) / (std::string("e2e_") + r.unit + "_" + r.stl_unit + ".dxf");
        fs::create_directories(FACET_WORK_DIR);
        fs::remove(dxf);
        RunResult h = run(host(std::string("--unit ") + r.unit + " --stl-unit " + r.stl_unit + " " +
                         quote(data_dir + r.stl) + " " + quote(dxf.string())));
        ASSERT_EQ(h.status, 0) << ctx << "\n" << h.out << h.err;
        EXPECT_NE(h.out.find(r.summary), std::string::npos) << ctx << "\n" << h.out;
        EXPECT_NE(h.out.find("outri_start_output(" + dxf.string() + ", " + r.unit + ") = 0"), std::string::npos)
            << h.out;
        EXPECT_EQ(h.err, "");
        RunResult c = run("/usr/bin/python3 " + quote(FACET_CHECK_SCRIPT) + " " + quote(dxf.string()) + " " +
                    quote(data_dir + r.stl) + " " + r.stl_unit + " " + r.unit);
        EXPECT_EQ(c.status, 0) << ctx << "\n" << c.out << c.err;
        EXPECT_NE(c.out.find("audit 0 errors"), std::string::npos) << c.out;
    }
}

/* Bad input: one error line on standard error, a non-zero exit, no DXF. */
TEST(FacetEndToEnd, BadInputGivesOneErrorLine)
{
    fs::path dir = fs::path(FACET_WORK_DIR) / "bad";
    fs::remove_all(dir);
    fs::create_directories(dir);
    auto write = [&](const char *name, const std::string &bytes) {
        std::ofstream(dir / name, std::ios::binary) << bytes;
        return (dir / name).string();
    };
    std::string cube = slurp(data_dir + "cube_bin.stl");
    std::string ascii = slurp(data_dir + "six_solids.stl");
    std::string facet = "solid x\n facet normal 0 0 0\n  outer loop\n   vertex 0 0 0\n   vertex 1 0 0\n";

    struct Row {
        const char *what;
        std::string input;
        std::string extra;    /* further options */
        std::string output;   /* empty: dir/out.dxf */
        int status;
        const char *says;     /* part of the error line */
    } rows[] = {
        {"missing STL", (dir / "none.stl").string(), "", "", 1, "cannot open"},
        {"empty file", write("empty.stl", ""), "", "", 1, "empty STL"},
        {"truncated binary", write("cut.stl", cube.substr(0, 84 + 50 * 5 + 7)), "", "", 1, "truncated binary STL"},
        {"binary too short for its header", write("tiny.stl", cube.substr(80, 40)), "", "", 1, "truncated STL"},
        {"huge binary count", write("huge.stl", cube.substr(0, 80) + std::string("\xff\xff\xff\x7f", 4) + cube.substr(84)),
         "", "", 1, "truncated binary STL"},
        {"ASCII cut in a facet", write("cut_ascii.stl", ascii.substr(0, ascii.size() / 2)), "", "", 1, "truncated ASCII STL"},
        {"ASCII without endsolid", write("noend.stl", facet + "   vertex 0 1 0\n  endloop\n endfacet\n"), "", "", 1,
         "no 'endsolid'"},
        {"not a number", write("nan.stl", facet + "   vertex 0 1 zz\n"), "", "", 1, "'zz' is not a finite number"},
        {"infinite coordinate", write("inf.stl", facet + "   vertex 0 1 inf\n"), "", "", 1, "not a finite number"},
        {"binary NaN coordinate", write("nan_bin.stl", cube.substr(0, 84 + 50 * 3 + 12 + 4) + std::string("\x00\x00\xc0\x7f", 4) +
                                                        cube.substr(84 + 50 * 3 + 12 + 8)),
         "", "", 1, "malformed binary STL: triangle 4"},
        {"a number of a million digits", write("long.stl", "solid x\n facet normal 0 0 " + std::string(1 << 20, '7') + "\n"),
         "", "", 1, "is not a finite number"},
        {"four vertices", write("quad.stl", facet + "   vertex 0 1 0\n   vertex 1 1 0\n"), "", "", 1,
         "more than three vertices"},
        {"a stray word", write("stray.stl", ascii + "garbage\n"), "", "", 1, "expected 'solid' or the end"},
        {"output directory missing", data_dir + "six_solids.stl", "", (dir / "no" / "out.dxf").string(), 1,
         "cannot write"},
        {"unknown unit", data_dir + "six_solids.stl", "--unit FEET", "", 2, "unknown unit"},
        {"unknown STL unit", data_dir + "six_solids.stl", "--stl-unit cm", "", 2, "unknown STL unit"},
    };
    for (const Row &r : rows) {
        std::string out = r.output.empty() ? (dir / "out.dxf").string() : r.output;
        fs::remove(out);
        std::string unit = r.extra.find("--unit") == std::string::npos ? "--unit MILLIMETERS " : "";
        RunResult h = run(host(unit + r.extra + " " + quote(r.input) + " " + quote(out)));
        EXPECT_EQ(h.status, r.status) << r.what << "\n" << h.out << h.err;
        std::string first = h.err.substr(0, h.err.find('\n'));
        EXPECT_NE(first.find(r.says), std::string::npos) << r.what << ": " << h.err;
        if (r.status == 1) {
            EXPECT_EQ(std::count(h.err.begin(), h.err.end(), '\n'), 1) << r.what << ": " << h.err;
        }
        EXPECT_FALSE(fs::exists(out)) << r.what << " left " << out;
    }

    /* A full disk: the plug-in refuses the start and kelmhost says so. */
    if (access("/dev/full", W_OK) == 0) {
        RunResult full = run(host("--unit MILLIMETERS " + quote(data_dir + "six_solids.stl") + " /dev/full"));
        EXPECT_EQ(full.status, 1) << full.out << full.err;
        EXPECT_NE(full.err.find("cannot write"), std::string::npos) << full.err;
        EXPECT_EQ(std::count(full.err.begin(), full.err.end(), '\n'), 1) << full.err;
    }
    /* Bad input written to a device: the device is no half-written DXF and
     * stays (a node of our own stands in for /dev/null; making one needs
     * root, so without it this part is left out). */
    fs::path node = dir / "null_device";
    if (mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
        std::string bad = write("bad_for_device.stl", facet + "   vertex 0 1 zz\n");
        RunResult dev = run(host("--unit MILLIMETERS " + quote(bad) + " " + quote(node.string())));
        EXPECT_EQ(dev.status, 1) << dev.out << dev.err;
        EXPECT_TRUE(fs::is_character_file(node)) << "kelmhost removed the device it wrote to";
        fs::remove(node);
    }

    /* The output may not overwrite the input. */
    std::string same = write("same.stl", ascii);
    RunResult overwrite = run(host("--unit INCHES " + quote(same) + " " + quote(same)));
    EXPECT_EQ(overwrite.status, 1);
    EXPECT_NE(overwrite.err.find("is the input file"), std::string::npos) << overwrite.err;
    EXPECT_EQ(slurp(same), ascii);

    RunResult noplugin = run(quote(FACET_KELMHOST) + " facets --plugin " + quote((dir / "nothing.so").string()) +
                       " --unit INCHES " + quote(data_dir + "six_solids.stl") + " " + quote((dir / "o.dxf").string()));
    EXPECT_EQ(noplugin.status, 1);
    EXPECT_NE(noplugin.err.find("cannot load plug-in"), std::string::npos) << noplugin.err;
    RunResult noverb = run(quote(FACET_KELMHOST) + " fly");
    EXPECT_EQ(noverb.status, 2);
}

/* kelmhost facets with its files limited to limit bytes, as a full disk
 * limits them: writes past it fail (SIGXFSZ ignored, so the write returns
 * an error as on a full disk).  Its standard output and error come through
 * pipes, which the limit does not touch. */
RunResult run_limited(const std::vector<std::string> &args, rlim_t limit)
{
    int out_pipe[2], err_pipe[2];
    RunResult r;
    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) return r;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        close(out_pipe[0]);
        close(err_pipe[0]);
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit l = {limit, limit};
        setrlimit(RLIMIT_FSIZE, &l);
        std::vector<char *> argv;
        for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(out_pipe[1]);
    close(err_pipe[1]);
    int raw = 0;
    waitpid(pid, &raw, 0);
    auto drain = [](int fd) {
        std::string text;
        char buf[4096];
        ssize_t n;
        while ((n = read(fd, buf, sizeof buf)) > 0) text.append(buf, (size_t)n);
        close(fd);
        return text;
    };
    r.out = drain(out_pipe[0]);
    r.err = drain(err_pipe[0]);
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return r;
}

/* The disk fills in the file's beginning, among the facets, just before
 * the closing ENDSEC and EOF, and at the very last byte (which leaves the
 * close to fail): every case is status 1, one error line and no file; with
 * room for every byte the output is the full file. */
TEST(FacetEndToEnd, AFullDiskLeavesNoFileAndFails)
{
    const fs::path dxf = fs::path(FACET_WORK_DIR) / "full_disk.dxf";
    fs::create_directories(FACET_WORK_DIR);
    const std::vector<std::string> args = {FACET_KELMHOST, "facets", "--plugin", FACET_PLUGIN, "--unit",
                                           "MILLIMETERS", "--stl-unit", "mm", data_dir + "six_solids.stl",
                                           dxf.string()};
    fs::remove(dxf);
    RunResult whole = run_limited(args, RLIM_INFINITY);
    ASSERT_EQ(whole.status, 0) << whole.out << whole.err;
    const std::string full = slurp(dxf);
    const size_t size = full.size(), entities = full.find("ENTITIES\n");
    const std::string tail = "  0\nENDSEC\n  0\nEOF\n";
    ASSERT_NE(entities, std::string::npos);
    ASSERT_EQ(full.substr(size - tail.size()), tail);

    struct Row {
        const char *what;
        size_t limit;
        const char *says;
    } rows[] = {
        {"in the header", entities / 2, "cannot write"},
        {"among the facets", (entities + size) / 2, "could not finish"},
        {"before ENDSEC and EOF", size - tail.size(), "could not finish"},
        {"at the last byte", size - 1, "could not finish"},
    };
    for (const Row &r : rows) {
        fs::remove(dxf);
        RunResult h = run_limited(args, (rlim_t)r.limit);
        EXPECT_EQ(h.status, 1) << r.what << "\n" << h.out << h.err;
        EXPECT_NE(h.err.find(r.says), std::string::npos) << r.what << ": " << h.err;
        EXPECT_EQ(std::count(h.err.begin(), h.err.end(), '\n'), 1) << r.what << ": " << h.err;
        EXPECT_FALSE(fs::exists(dxf)) << r.what << " left " << fs::file_size(dxf) << " bytes";
    }

    fs::remove(dxf);
    RunResult exact = run_limited(args, (rlim_t)size);
    EXPECT_EQ(exact.status, 0) << exact.out << exact.err;
    EXPECT_EQ(slurp(dxf), full);
    fs::remove(dxf);

    /* A real full disk where the system lets us make one: a tmpfs of one
     * page (4 KiB), too small for the file's 7 KiB (root only). */
    const fs::path small = fs::path(FACET_WORK_DIR) / "one_page_disk";
    fs::create_directories(small);
    if (geteuid() == 0 &&
        std::system(("mount -t tmpfs -o size=4k tmpfs " + quote(small.string()) + " 2>/dev/null").c_str()) == 0) {
        std::vector<std::string> on_tmpfs = args;
        on_tmpfs.back() = (small / "out.dxf").string();
        RunResult h = run_limited(on_tmpfs, RLIM_INFINITY);
        EXPECT_EQ(h.status, 1) << h.out << h.err;
        EXPECT_NE(h.err.find("could not finish"), std::string::npos) << h.err;
        EXPECT_FALSE(fs::exists(small / "out.dxf"));
        std::system(("umount " + quote(small.string())).c_str());
    }
}

/* A new entity of type with a zeroed type record of its own. */
template <typename T>
T *make(ZQ_ENTITY **out, short type)
{
    ZQ_ENTITY *e = zq_create_entity();
    e->type = type;
    e->data = type == ZQ_ENT_3DFACE ? (void *)zq_create_3dface() : zq_create_type_record(type);
    *out = e;
    return (T *)e->data;
}

TEST(FacetEndToEnd, EzdxfReadsEveryWriter)
{
    if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "/usr/bin/python3 is missing";
    if (!have_ezdxf()) GTEST_SKIP() << "python3-ezdxf is not installed";
    fs::create_directories(FACET_WORK_DIR);
    std::string path = (fs::path(FACET_WORK_DIR) / "all_writers.dxf").string();
    FILE *f = zq_dxf_open(path.c_str(), 1);
    ASSERT_NE(f, nullptr);
    zq_set_real_format(6);
    ZQ_DATA_AREA *a = zq_create_data_area();
    ASSERT_NE(a, nullptr);
    auto keep = [&](ZQ_ENTITY *e) { ll_add_list_item(a->entity, LL_LAST, e, e->type); return e; };

    zq_write_section_header(f);
    zq_write_group(f, 9, "$ACADVER");
    zq_write_group(f, 1, "AC1009");
    zq_write_endsec(f);
    zq_write_section_tables(f);
    zq_write_table_start(f, ZQ_TBL_LTYPE);
    zq_write_group(f, 70, "15");
    for (const LL_ITEM *it = a->ltype->first; it; it = it->next) zq_write_ltype_tbl(f, (ZQ_LTYPE_TBL *)it->data);
    zq_write_endtab(f);
    zq_write_table_start(f, ZQ_TBL_LAYER);
    zq_write_group(f, 70, "1");
    zq_write_layer_tbl(f, a->state->current_layer);
    zq_write_endtab(f);
    ZQ_STYLE_TBL *style = zq_create_style_tbl();
    ll_add_list_item(a->style, LL_LAST, style, ZQ_TBL_STYLE);
    zq_write_table_start(f, ZQ_TBL_STYLE);
    zq_write_group(f, 70, "1");
    zq_write_style_tbl(f, style);
    zq_write_endtab(f);
    zq_write_endsec(f);

    /* A block with an attribute definition and a line. */
    ZQ_BLOCK_ENT *blk = zq_create_block_ent();
    zq_set_string(&blk->name, "BLK");
    blk->flags = 2;
    blk->entities = ll_create_list();
    ll_add_list_item(a->block, LL_LAST, blk, ZQ_TBL_BLOCK);
    ZQ_ENTITY *e;
    ZQ_ATTDEF_ENT *ad = make<ZQ_ATTDEF_ENT>(&e, ZQ_ENT_ATTDEF);
    ad->height = 1;
    ad->width = 1;
    zq_set_string(&ad->tag, "TAG");
    zq_set_string(&ad->prompt, "Prompt");
    zq_set_string(&ad->value, "DEF");
    zq_set_string(&ad->style, "STANDARD");
    ll_add_list_item(blk->entities, LL_LAST, e, e->type);
    ZQ_LINE_ENT *bl = make<ZQ_LINE_ENT>(&e, ZQ_ENT_LINE);
    zq_set_point(1, 1, 0, bl->end);
    ll_add_list_item(blk->entities, LL_LAST, e, e->type);
    zq_write_section_blocks(f);
    zq_write_block_ent(f, blk);
    zq_write_endsec(f);

    zq_write_section_entities(f);
    zq_set_point(1, 2, 3, make<ZQ_POINT_ENT>(&e, ZQ_ENT_POINT)->location);
    zq_write_point(f, keep(e));
    zq_set_point(5, 5, 0, make<ZQ_LINE_ENT>(&e, ZQ_ENT_LINE)->end);
    zq_write_line(f, keep(e));
    ZQ_CIRCLE_ENT *c = make<ZQ_CIRCLE_ENT>(&e, ZQ_ENT_CIRCLE);
    c->radius = 2.5;
    e->colour = 3;
    zq_write_circle(f, keep(e));
    ZQ_ARC_ENT *arc = make<ZQ_ARC_ENT>(&e, ZQ_ENT_ARC);
    arc->radius = 1;
    arc->start_angle = 30;
    arc->end_angle = 120;
    zq_write_arc(f, keep(e));
    for (short type : {ZQ_ENT_TRACE, ZQ_ENT_SOLID}) {
        ZQ_TRACE_ENT *t = make<ZQ_TRACE_ENT>(&e, type);
        zq_set_point(1, 0, 0, t->corners[1]);
        zq_set_point(1, 1, 0, t->corners[2]);
        zq_set_point(0, 1, 0, t->corners[3]);
        zq_write_entity(f, keep(e));
    }
    ZQ_TEXT_ENT *t = make<ZQ_TEXT_ENT>(&e, ZQ_ENT_TEXT);
    t->height = 3.5;
    t->rotation = 45;
    t->width = 1;
    t->hjust = 1;
    zq_set_string(&t->text, "Hello DXF");
    zq_write_text(f, keep(e));
    ZQ_POLYLINE_ENT *pl = make<ZQ_POLYLINE_ENT>(&e, ZQ_ENT_POLYLINE);
    pl->vertices_follow = 1;
    pl->vertices = ll_create_list();
    for (int i = 0; i < 2; i++) {
        ZQ_ENTITY *v;
        zq_set_point(i, 2.0 * i, 0, make<ZQ_VERTEX_ENT>(&v, ZQ_ENT_VERTEX)->location);
        ll_add_list_item(pl->vertices, LL_LAST, v, ZQ_ENT_VERTEX);
    }
    zq_write_polyline(f, keep(e));
    ZQ_3DFACE *face = make<ZQ_3DFACE>(&e, ZQ_ENT_3DFACE);
    const double p0[3] = {0, 0, 0}, p1[3] = {1, 0, 0}, p2[3] = {0, 1, 1};
    zq_set_3dface(p0, p1, p2, p2, 10, face);
    zq_write_3dface(f, keep(e));
    ZQ_INSERT_ENT *in = make<ZQ_INSERT_ENT>(&e, ZQ_ENT_INSERT);
    in->attribs_follow = 1;
    zq_set_string(&in->block, "BLK");
    in->scale[0] = in->scale[1] = 2;
    in->scale[2] = 1;
    in->attribs = ll_create_list();
    ZQ_ENTITY *at;
    ZQ_ATTRIB_ENT *ab = make<ZQ_ATTRIB_ENT>(&at, ZQ_ENT_ATTRIB);
    ab->height = 1;
    ab->width = 1;
    zq_set_string(&ab->tag, "TAG");
    zq_set_string(&ab->value, "VAL");
    zq_set_string(&ab->style, "STANDARD");
    ll_add_list_item(in->attribs, LL_LAST, at, ZQ_ENT_ATTRIB);
    zq_write_insert(f, keep(e));

    const double q[9] = {0, 0, 0, 1, 0, 0, 1, 1, 0};
    zq_write_point_3d(f, "0", q + 3);
    zq_write_line_2d(f, "0", q, q + 3);
    zq_write_circle_3d(f, "0", q + 6, 4);
    zq_write_arc_3d(f, "0", q, 1, 0, 90);
    zq_write_polyline_3d(f, "0", q, 3);
    zq_write_endsec(f);
    zq_write_eof(f);
    zq_dxf_close(f);
    zq_free_data_area(a);

    RunResult check = run("/usr/bin/python3 " +
                          quote(std::string(KELM_SOURCE_DIR) + "/tests/facet/check_all_writers.py") + " " + quote(path));
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    EXPECT_NE(check.out.find("audit 0 errors"), std::string::npos) << check.out;
}

} // namespace
