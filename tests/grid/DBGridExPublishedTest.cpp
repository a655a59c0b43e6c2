// The grid as a form declares it: every published property and event of
// the grid reads from the text form, binds to the form's handlers, and
// writes back only what differs from its default.
#include <gtest/gtest.h>

#include <string>

#include "GridTestSupport.h"
#include "grid/DBGridEx.h"
#include "platform/core/TextForm.h"
#include "platform/ui/Forms.h"

namespace {

// The form class that the text form's first line names. Each handler appends a short token with
// its arguments to log, so a single string comparison shows which handlers ran, in which order and
// with what values.
class TFrmGridHost : public TForm {
  PAYROLL_CLASS(TFrmGridHost, TForm)

 public:
  explicit TFrmGridHost(TComponent* owner) : TForm(owner) {}
  std::string log;
  void GridTitleClick(TColumnEx* column) { log += "title " + std::string(column->FieldName()) + ";"; }
  void GridColumnMoved(TObject*, int from, int to) {
    log += "moved " + std::to_string(from) + ">" + std::to_string(to) + ";";
  }
  void GridColWidthsChanged(TObject*) { log += "widths;"; }
  void GridCellClick(TColumnEx* column) { log += "cell " + std::string(column->FieldName()) + ";"; }
};

}  // namespace

// Publishes the four handlers under the names that the event lines of kFormText use. The reader
// can therefore bind "OnTitleClick = GridTitleClick" to a member function, and the writer can name
// it again.
PAYROLL_PUBLISH(TFrmGridHost) {
  p.Method("GridTitleClick", &TFrmGridHost::GridTitleClick);
  p.Method("GridColumnMoved", &TFrmGridHost::GridColumnMoved);
  p.Method("GridColWidthsChanged", &TFrmGridHost::GridColWidthsChanged);
  p.Method("GridCellClick", &TFrmGridHost::GridCellClick);
}

namespace {

// Every grid property here is set away from its default. The read test can then see each value
// arrive, and the write test can expect each line back. Options leaves out dgIndicator, and the
// read test checks that it stays absent.
const char* const kFormText =
    "object FrmGridHost: TFrmGridHost\n"
    "  Left = 0\n"
    "  Top = 0\n"
    "  Width = 400\n"
    "  Height = 300\n"
    "  object DBGridEx1: TDBGridEx\n"
    "    Left = 0\n"
    "    Top = 0\n"
    "    Width = 380\n"
    "    Height = 260\n"
    "    BorderStyle = bsNone\n"
    "    Color = clInfoBk\n"
    "    Ctl3D = False\n"
    "    DefaultDrawing = False\n"
    "    EditActions = [geaCopyEx, geaSelectAllEx]\n"
    "    Flat = True\n"
    "    ImeMode = imClose\n"
    "    Options = [dgEditing, dgTitles, dgColumnResize, dgColLines, dgRowLines, dgTabs, "
    "dgConfirmDelete, dgCancelOnExit]\n"
    "    TabStop = False\n"
    "    OnCellClick = GridCellClick\n"
    "    OnColumnMoved = GridColumnMoved\n"
    "    OnColWidthsChanged = GridColWidthsChanged\n"
    "    OnTitleClick = GridTitleClick\n"
    "    Columns = <\n"
    "      item\n"
    "        FieldName = 'NAME'\n"
    "      end\n"
    "      item\n"
    "        FieldName = 'PAY'\n"
    "      end>\n"
    "  end\n"
    "end\n";

class PublishedGridTest : public GridFixture {};

TEST_F(PublishedGridTest, AFormDeclaresTheGridsPropertiesAndEvents) {
  TFrmGridHost form(nullptr);
  ObjectTextToComponent(kFormText, &form);
  // FindComponent gives null for an unknown name, and the ASSERT stops on that before any use. The
  // static_cast relies on the text having declared DBGridEx1 as a TDBGridEx.
  auto* g = static_cast<TDBGridEx*>(form.FindComponent("DBGridEx1"));
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->BorderStyle(), bsNone);
  EXPECT_EQ(g->Color(), clInfoBk);
  // The text never sets ParentColor, so the grid is expected to clear it once Color is read.
  EXPECT_FALSE(g->ParentColor());
  EXPECT_FALSE(g->Ctl3D());
  EXPECT_FALSE(g->DefaultDrawing());
  EXPECT_EQ(g->EditActions(), (TDBGridExEditActions{geaCopyEx, geaSelectAllEx}));
  EXPECT_TRUE(g->Flat());
  EXPECT_EQ(g->ImeMode(), imClose);
  EXPECT_FALSE(g->Options().Contains(dgIndicator));
  EXPECT_FALSE(g->TabStop());
  ASSERT_EQ(g->Columns()->Count(), 2);

  // The events reach the form's handlers.
  ASSERT_TRUE(g->OnTitleClick && g->OnColumnMoved && g->OnColWidthsChanged && g->OnCellClick);
  // Items(1) is the PAY column and Items(0) the NAME column, in the order the text declares them.
  // The four calls append "title PAY;", "moved 0>1;", "widths;" and "cell NAME;" in call order.
  g->OnTitleClick(g->Columns()->Items(1));
  g->OnColumnMoved(g, 0, 1);
  g->OnColWidthsChanged(g);
  g->OnCellClick(g->Columns()->Items(0));
  EXPECT_EQ(form.log, "title PAY;moved 0>1;widths;cell NAME;");

  // Written back, the text names the same values and handlers.
  std::string text = ComponentToObjectText(&form);
  // Each expected line is searched for on its own, so the order of lines and any extra lines do
  // not matter. On failure the message prints the whole written text.
  for (const char* line :
       {"BorderStyle = bsNone", "Color = clInfoBk", "Ctl3D = False", "DefaultDrawing = False",
        "EditActions = [geaCopyEx, geaSelectAllEx]", "ImeMode = imClose", "TabStop = False",
        "OnCellClick = GridCellClick", "OnColumnMoved = GridColumnMoved",
        "OnColWidthsChanged = GridColWidthsChanged", "OnTitleClick = GridTitleClick"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
}

TEST_F(PublishedGridTest, AGridWithItsDefaultsWritesNoneOfThem) {
  // The fixture's grid is left at its defaults. Naming it gives the written text an object header
  // for its properties to sit under.
  grid->SetName("Grid1");
  std::string text = ComponentToObjectText(grid);
  // The two-space prefix matches a property line of the grid itself, which is indented once. With
  // that prefix, "On" matches any event line at all.
  for (const char* name : {"BorderStyle", "Color", "ParentColor", "Ctl3D", "DefaultDrawing", "EditActions",
                           "ImeMode", "TabStop", "TitleImages", "Options", "OptionsEx", "On"})
    EXPECT_EQ(text.find(std::string("  ") + name), std::string::npos) << name << "\n" << text;
}

}  // namespace

namespace {

// Columns built from the dataset's fields are not the form's: they are
// written only once the form has columns of its own.
TEST_F(PublishedGridTest, OnlyCustomizedColumnsAreWritten) {
  grid->SetName("Grid1");
  // Link fills the columns from the dataset's five fields, which leaves the collection in the
  // csDefault state, so no Columns line is written.
  Link();
  ASSERT_EQ(grid->Columns()->Count(), 5);
  ASSERT_EQ(grid->Columns()->State(), csDefault);
  std::string text = ComponentToObjectText(grid);
  EXPECT_EQ(text.find("Columns"), std::string::npos) << text;
  TDBGridEx copy(nullptr);
  // Reading that columnless text into a fresh grid must not make its columns customised either.
  ObjectTextToComponent(text, &copy);
  EXPECT_EQ(copy.Columns()->State(), csDefault) << "read back, the columns still follow the fields";

  // Clearing the collection and adding one column by hand makes it csCustomized. Only then does
  // the written text carry the column with its FieldName.
  grid->Columns()->Clear();
  AddColumn("PAY");
  ASSERT_EQ(grid->Columns()->State(), csCustomized);
  text = ComponentToObjectText(grid);
  EXPECT_NE(text.find("FieldName = 'PAY'"), std::string::npos) << text;
}

}  // namespace
