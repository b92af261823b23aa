// dxflib_count: the dxflib peer of bench_kit.  Reads an ASCII DXF file with
// Debian's dxflib and counts the entities its callbacks report, so that the
// parse is all the work it does.  Prints "<entities>" and "peak_kb <VmHWM>"
// and exits 0, or 1 when dxflib cannot read the file.
#include <dl_creationadapter.h>
#include <dl_dxf.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct Counter : DL_CreationAdapter {
    long n = 0;
    void addPoint(const DL_PointData &) override { ++n; }
    void addLine(const DL_LineData &) override { ++n; }
    void addArc(const DL_ArcData &) override { ++n; }
    void addCircle(const DL_CircleData &) override { ++n; }
    void addEllipse(const DL_EllipseData &) override { ++n; }
    void addPolyline(const DL_PolylineData &) override { ++n; }
    void addVertex(const DL_VertexData &) override { ++n; }
    void addSpline(const DL_SplineData &) override { ++n; }
    void addInsert(const DL_InsertData &) override { ++n; }
    void addTrace(const DL_TraceData &) override { ++n; }
    void add3dFace(const DL_3dFaceData &) override { ++n; }
    void addSolid(const DL_SolidData &) override { ++n; }
    void addMText(const DL_MTextData &) override { ++n; }
    void addText(const DL_TextData &) override { ++n; }
    void addAttribute(const DL_AttributeData &) override { ++n; }
    void addLayer(const DL_LayerData &) override { ++n; }
    void addHatch(const DL_HatchData &) override { ++n; }
};

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) return 2;
    Counter c;
    DL_Dxf dxf;
    if (!dxf.in(argv[1], &c)) return 1;
    std::printf("%ld\n", c.n);
    /* peak resident memory, for bench_kit */
    if (FILE *f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f))
            if (!std::strncmp(line, "VmHWM:", 6)) std::printf("peak_kb %ld\n", std::atol(line + 6));
        std::fclose(f);
    }
    return 0;
}
