// occt_iges_curves: Open CASCADE's reading of the independent curves and
// points of an IGES file, printed in the form the curve test compares:
//   curve <DE> <type> <form> <start x y z> <end x y z>   (millimetres)
//   at <x y z>          points along the curve: 20 for a B-spline or conic, 5 for an arc
// Lines, arcs, conics, copious data of the point forms, composite curves, rational
// B-splines and points; each transferred alone (transformations applied).
//   ends <start x y z> <end x y z>     a conic's own end points, placed; its samples are
//                                      left out when the transferred curve misses them
//   edge <DE> <start x y z> <end x y z>                   every edge of a subfigure instance
// Usage: occt_iges_curves FILE.igs
#include <BRepAdaptor_Curve.hxx>
#include <BRepTools_WireExplorer.hxx>
#include <BRep_Tool.hxx>
#include <IGESControl_Reader.hxx>
#include <IGESData_IGESEntity.hxx>
#include <IGESData_GlobalSection.hxx>
#include <IGESData_IGESModel.hxx>
#include <IGESGeom_ConicArc.hxx>
#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Edge.hxx>
#include <TopoDS_Vertex.hxx>
#include <TopoDS_Wire.hxx>

#include <cstdio>

static void put(const char *what, const gp_Pnt &p)
{
    std::printf("%s %.9g %.9g %.9g", what, p.X(), p.Y(), p.Z());
}

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE.igs\n", argv[0]);
        return 2;
    }
    Message::DefaultMessenger()->RemovePrinters(STANDARD_TYPE(Message_Printer));
    IGESControl_Reader reader;
    if (reader.ReadFile(argv[1]) != IFSelect_RetDone) {
        std::printf("failed\n");
        return 1;
    }
    Handle(IGESData_IGESModel) model = reader.IGESModel();
    const double unit = model->GlobalSection().UnitValue();
    const int n = model->NbEntities();
    for (int i = 1; i <= n; ++i) {
        Handle(IGESData_IGESEntity) e = model->Entity(i);
        if (e.IsNull() || e->SubordinateStatus() != 0 || e->UseFlag() == 2) continue;
        const int type = e->TypeNumber(), form = e->FormNumber();
        const bool points = type == 106 && (form == 1 || form == 2 || form == 3 || form == 11 ||
                                            form == 12 || form == 13 || form == 63);
        if (type != 100 && type != 104 && type != 110 && type != 116 && type != 126 && type != 102 && type != 408 &&
            !points)
            continue;
        const int before = reader.NbShapes();
        if (!reader.TransferEntity(e) || reader.NbShapes() == before) continue;
        TopoDS_Shape s = reader.Shape(reader.NbShapes());
        if (s.IsNull()) continue;
        const int de = 2 * i - 1;
        if (type == 408) {
            for (TopExp_Explorer x(s, TopAbs_EDGE); x.More(); x.Next()) {
                TopoDS_Vertex v0, v1;
                TopExp::Vertices(TopoDS::Edge(x.Current()), v0, v1, true);
                if (v0.IsNull() || v1.IsNull()) continue;
                std::printf("edge %d", de);
                put("", BRep_Tool::Pnt(v0));
                put("", BRep_Tool::Pnt(v1));
                std::printf("\n");
            }
            continue;
        }
        if (s.ShapeType() == TopAbs_VERTEX) {
            gp_Pnt p = BRep_Tool::Pnt(TopoDS::Vertex(s));
            std::printf("curve %d %d %d", de, type, form);
            put("", p);
            put("", p);
            std::printf("\n");
            continue;
        }
        if (s.ShapeType() == TopAbs_EDGE) {
            TopoDS_Edge ed = TopoDS::Edge(s);
            BRepAdaptor_Curve c(ed);
            double a = c.FirstParameter(), b = c.LastParameter();
            if (ed.Orientation() == TopAbs_REVERSED) std::swap(a, b);
            std::printf("curve %d %d %d", de, type, form);
            put("", c.Value(a));
            put("", c.Value(b));
            std::printf("\n");
            Handle(IGESGeom_ConicArc) conic = Handle(IGESGeom_ConicArc)::DownCast(e);
            if (!conic.IsNull()) {
                /* The entity's own end points, placed: when the transferred
                 * curve misses them the samples are not printed. */
                const gp_Pnt ps = conic->TransformedStartPoint().Scaled(gp::Origin(), unit);
                const gp_Pnt pe = conic->TransformedEndPoint().Scaled(gp::Origin(), unit);
                put("ends", ps);
                put("", pe);
                std::printf("\n");
                if (ps.Distance(c.Value(a)) > 1e-6 * (1.0 + ps.Distance(gp::Origin()))) continue;
            }
            const int samples = (type == 126 || type == 104) ? 20 : (type == 100 ? 5 : 0);
            for (int k = 0; k < samples; ++k) {
                put("at", c.Value(a + (b - a) * k / (samples - 1.0)));
                std::printf("\n");
            }
            continue;
        }
        if (s.ShapeType() == TopAbs_WIRE) {
            TopoDS_Wire w = TopoDS::Wire(s);
            TopoDS_Vertex v0, v1;
            TopExp::Vertices(w, v0, v1);
            if (v0.IsNull() || v1.IsNull()) continue;
            std::printf("curve %d %d %d", de, type, form);
            put("", BRep_Tool::Pnt(v0));
            put("", BRep_Tool::Pnt(v1));
            std::printf("\n");
        }
    }
    return 0;
}
