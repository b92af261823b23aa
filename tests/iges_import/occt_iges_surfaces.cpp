// occt_iges_surfaces: Open CASCADE's reading of the parametric spline
// surfaces (114) of IGES files, printed in the form the surface test compares:
//   file <name>
//   surface <DE> <sub> <u0> <u1> <v0> <v1> the subordinate status, the parameter range
//   at <u> <v> <x y z>                      a 5 x 5 grid over the range, in millimetres
// Each surface is converted alone by Open CASCADE's basic-surface transfer,
// in its own definition space (no transformation).
// Usage: occt_iges_surfaces FILE.igs...
#include <Geom_BSplineSurface.hxx>
#include <Geom_Surface.hxx>
#include <IGESControl_Reader.hxx>
#include <IGESData_GlobalSection.hxx>
#include <IGESData_IGESEntity.hxx>
#include <IGESData_IGESModel.hxx>
#include <IGESGeom_SplineSurface.hxx>
#include <IGESToBRep_BasicSurface.hxx>
#include <IGESToBRep_CurveAndSurface.hxx>
#include <Message.hxx>
#include <Message_Messenger.hxx>

#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE.igs...\n", argv[0]);
        return 2;
    }
    Message::DefaultMessenger()->RemovePrinters(STANDARD_TYPE(Message_Printer));
    for (int f = 1; f < argc; ++f) {
        IGESControl_Reader reader;
        if (reader.ReadFile(argv[f]) != IFSelect_RetDone) continue;
        const char *name = std::strrchr(argv[f], '/');
        std::printf("file %s\n", name ? name + 1 : argv[f]);
        Handle(IGESData_IGESModel) model = reader.IGESModel();
        const double unit = model->GlobalSection().UnitValue();
        for (int i = 1; i <= model->NbEntities(); ++i) {
            Handle(IGESGeom_SplineSurface) s = Handle(IGESGeom_SplineSurface)::DownCast(model->Entity(i));
            if (s.IsNull()) continue;
            IGESToBRep_CurveAndSurface cs(1e-6, 1e-6, 1e-6, Standard_False, Standard_False, Standard_False);
            cs.SetModel(model);
            IGESToBRep_BasicSurface bs(cs);
            Handle(Geom_Surface) g = bs.TransferSplineSurface(s);
            if (g.IsNull()) continue;
            double u0, u1, v0, v1;
            g->Bounds(u0, u1, v0, v1);
            std::printf("surface %d %d %.9g %.9g %.9g %.9g\n", 2 * i - 1, (int)s->SubordinateStatus(), u0, u1,
                        v0, v1);
            for (int a = 0; a <= 4; a++)
                for (int b = 0; b <= 4; b++) {
                    const double u = u0 + (u1 - u0) * a / 4.0, v = v0 + (v1 - v0) * b / 4.0;
                    const gp_Pnt p = g->Value(u, v);
                    std::printf("at %.9g %.9g %.9g %.9g %.9g\n", u, v, p.X() * unit, p.Y() * unit, p.Z() * unit);
                }
        }
    }
    return 0;
}
