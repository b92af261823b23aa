// occt_iges_prescan: Open CASCADE's reading of what the IGES importer's
// pre-scan gathers, printed in the form the pre-scan test compares:
//   unit <millimetres per file unit>
//   level <n>                 every level an entity lies on (sorted, unique)
//   colour <r%> <g%> <b%>     colour definitions in the order entities name them
//   view <R21 R22 R23> <R31 R32 R33>   views with a transformation, first 14 views
//   drawing <views> <x y angle>...     origins in metres
// Usage: occt_iges_prescan FILE.igs
#include <IGESControl_Reader.hxx>
#include <IGESData_ColorEntity.hxx>
#include <IGESData_GlobalSection.hxx>
#include <IGESData_IGESEntity.hxx>
#include <IGESData_IGESModel.hxx>
#include <IGESData_LevelListEntity.hxx>
#include <IGESDraw_Drawing.hxx>
#include <IGESDraw_DrawingWithRotation.hxx>
#include <IGESGeom_TransformationMatrix.hxx>
#include <IGESGraph_Color.hxx>
#include <Message.hxx>
#include <Message_Messenger.hxx>

#include <cstdio>
#include <set>
#include <vector>

// A single pass over the entities does the work: view and drawing lines are printed as they are
// met, while levels and colours are collected and printed after the loop. The output order is
// therefore unit, views and drawings mixed in entity order, levels, colours. Returns 2 without a
// file argument, 1 when the read fails and 0 otherwise.
int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE.igs\n", argv[0]);
        return 2;
    }
    // Open CASCADE's own messages would otherwise land on standard output among the lines to be
    // compared.
    Message::DefaultMessenger()->RemovePrinters(STANDARD_TYPE(Message_Printer));
    IGESControl_Reader reader;
    if (reader.ReadFile(argv[1]) != IFSelect_RetDone) {
        std::printf("failed\n");
        return 1;
    }
    Handle(IGESData_IGESModel) model = reader.IGESModel();
    const double unit = model->GlobalSection().UnitValue();
    std::printf("unit %.12g\n", unit);
    std::set<int> levels;
    std::vector<Handle(IGESData_ColorEntity)> colours;
    int views = 0;
    const int n = model->NbEntities();
    // Model entities are numbered from 1, so n itself is included.
    for (int i = 1; i <= n; ++i) {
        Handle(IGESData_IGESEntity) e = model->Entity(i);
        if (e.IsNull()) continue;
        // Level 0 is not reported. An entity that lies on several levels carries a level list
        // instead, handled next.
        if (e->DefLevel() == IGESData_DefOne && e->Level() > 0) levels.insert(e->Level());
        if (e->DefLevel() == IGESData_DefSeveral && !e->LevelList().IsNull()) {
            Handle(IGESData_LevelListEntity) l = e->LevelList();
            for (int k = 1; k <= l->NbLevelNumbers(); ++k)
                if (l->LevelNumber(k) > 0) levels.insert(l->LevelNumber(k));
        }
        if (e->DefColor() == IGESData_DefReference && !e->Color().IsNull()) {
            bool known = false;
            // Handles compare by identity, so two colour entities with equal percentages both
            // stay. The linear search keeps the order of first reference, which a sorted set would
            // lose.
            for (const auto &c : colours) known = known || c == e->Color();
            if (!known) colours.push_back(e->Color());
        }
        // The order of these tests matters: the counter moves for type 410 only, and before the
        // transformation is checked, so a view without one still uses up one of the 14 places.
        // With matrices on views 14 and 15 alone, only view 14 is printed.
        if (e->TypeNumber() == 410 && ++views <= 14 && e->HasTransf()) {
            Handle(IGESGeom_TransformationMatrix) t =
                Handle(IGESGeom_TransformationMatrix)::DownCast(e->Transf());
            if (!t.IsNull())
                std::printf("view %.12g %.12g %.12g %.12g %.12g %.12g\n", t->Data(2, 1),
                            t->Data(2, 2), t->Data(2, 3), t->Data(3, 1), t->Data(3, 2),
                            t->Data(3, 3));
        }
        if (e->TypeNumber() == 404) {
            Handle(IGESDraw_Drawing) d = Handle(IGESDraw_Drawing)::DownCast(e);
            Handle(IGESDraw_DrawingWithRotation) r = Handle(IGESDraw_DrawingWithRotation)::DownCast(e);
            // The plain form has no angle and prints a literal 0, so both forms give three values
            // per view.
            if (!d.IsNull()) {
                std::printf("drawing %d", d->NbViews());
                for (int k = 1; k <= d->NbViews(); ++k)
                    std::printf(" %.12g %.12g 0", d->ViewOrigin(k).X() * unit,
                                d->ViewOrigin(k).Y() * unit);
                std::printf("\n");
            } else if (!r.IsNull()) {
                std::printf("drawing %d", r->NbViews());
                for (int k = 1; k <= r->NbViews(); ++k)
                    std::printf(" %.12g %.12g %.12g", r->ViewOrigin(k).X() * unit,
                                r->ViewOrigin(k).Y() * unit, r->OrientationAngle(k));
                std::printf("\n");
            }
        }
    }
    for (int l : levels) std::printf("level %d\n", l);
    for (const auto &c : colours) {
        Handle(IGESGraph_Color) g = Handle(IGESGraph_Color)::DownCast(c);
        // A referenced colour of another class has no intensities to read and gives no line.
        if (g.IsNull()) continue;
        double r, gr, b;
        g->RGBIntensity(r, gr, b);
        std::printf("colour %.12g %.12g %.12g\n", r, gr, b);
    }
    return 0;
}
