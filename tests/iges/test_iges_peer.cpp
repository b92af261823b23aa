/* test_iges_peer.cpp: igesdump against an independent reader, Open
 * CASCADE's, on every IGES sample file: the number of directory entries, the
 * number of entries per type and per type and form, and the unit flag and
 * unit name of the global section must agree.  Catches misplaced sections,
 * wrong strides, DE fields read from the wrong columns and global parameters
 * taken from the wrong field.  Skipped when the peer was not built. */
#include <gtest/gtest.h>

#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "sample_data.h"

namespace {

std::string run(const std::string &cmd)
{
    std::string out;
    FILE *p = popen(cmd.c_str(), "r");
    if (p == nullptr) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

struct Summary {
    long entities = -1;
    int unit_flag = -1;
    std::string unit_name = "?";
    std::map<std::string, long> types, forms;
};

/* "a=b c=d ..." behind a label such as "  types :". */
void counts(const std::string &out, const std::string &label, std::map<std::string, long> &m)
{
    size_t at = out.find(label);
    if (at == std::string::npos) return;
    std::istringstream in(out.substr(at + label.size(), out.find('\n', at) - at - label.size()));
    std::string item;
    while (in >> item) {
        size_t eq = item.find('=');
        if (eq != std::string::npos) m[item.substr(0, eq)] = atol(item.c_str() + eq + 1);
    }
}

std::string quoted_after(const std::string &out, const std::string &key)
{
    size_t at = out.find(key);
    if (at == std::string::npos) return "?";
    at += key.size();
    return out.substr(at, out.find('\'', at) - at);
}

Summary peer(const std::string &file)
{
    Summary s;
    std::string out = run(std::string(OCCT_PEER_EXE) + " '" + file + "' --no-transfer --forms 2>/dev/null");
    size_t at = out.find("entities=");
    if (at != std::string::npos) s.entities = atol(out.c_str() + at + 9);
    at = out.find("unitflag=");
    if (at != std::string::npos) s.unit_flag = atoi(out.c_str() + at + 9);
    s.unit_name = quoted_after(out, "unitname='");
    counts(out, "  types :", s.types);
    counts(out, "  forms :", s.forms);
    return s;
}

Summary ours(const std::string &file)
{
    Summary s;
    std::string out = run(std::string(IGESDUMP_EXE) + " -q '" + file + "' 2>/dev/null");
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        int de, type, form, flag;
        if (sscanf(line.c_str(), "DE %d type %d form %d", &de, &type, &form) == 3) {
            s.types[std::to_string(type)]++;
            s.forms[std::to_string(type) + "." + std::to_string(form)]++;
        } else if (sscanf(line.c_str(), "unit flag %d", &flag) == 1) {
            s.unit_flag = flag;
            s.unit_name = quoted_after(line, "name '");
        } else if (line.rfind("entries ", 0) == 0) {
            s.entities = atol(line.c_str() + 8);
        }
    }
    return s;
}

TEST(IgesPeer, EntriesTypesFormsAndUnitsAgreeWithOpenCascade)
{
    if (std::string(OCCT_PEER_EXE).empty()) GTEST_SKIP() << "Open CASCADE reader not built";
    std::string dir = sample_path("iges");
    if (dir.empty()) GTEST_SKIP() << sample_missing(dir);
    std::vector<std::string> files;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d)) {
            std::string n = e->d_name;
            if (n.size() > 4 && (n.find(".igs") != std::string::npos || n.find(".iges") != std::string::npos))
                files.push_back(dir + "/" + n);
        }
        closedir(d);
    }
    if (files.empty()) GTEST_SKIP() << "no sample files in " << dir;
    for (const std::string &f : files) {
        SCOPED_TRACE(f);
        Summary a = ours(f), b = peer(f);
        ASSERT_GE(b.entities, 0) << "peer could not read the file";
        EXPECT_EQ(a.entities, b.entities);
        EXPECT_EQ(a.types, b.types);
        /* Open CASCADE gives a conic arc (104) the form that its coefficients
         * imply, not the form field of its entry (0 in files of IGES 4.0 and
         * older): conic arcs compare by type only. */
        for (auto *m : {&a.forms, &b.forms})
            for (auto it = m->begin(); it != m->end();)
                it = it->first.rfind("104.", 0) == 0 ? m->erase(it) : std::next(it);
        EXPECT_EQ(a.forms, b.forms);
        EXPECT_EQ(a.unit_flag, b.unit_flag);
        EXPECT_EQ(a.unit_name, b.unit_name);
    }
}

} // namespace
