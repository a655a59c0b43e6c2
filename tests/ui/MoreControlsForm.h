/*
 * Builds a shared form from the kForm text and gives each test access to its controls. SetUp
 * ensures the UI application, registers the visual classes before Load reads the text, then shows
 * the form and pumps events. Tests fetch controls by component name with Get. TearDown deletes the
 * form and pumps once more.
 */
#pragma once
// A form read from its text with a cool bar, a splitter, a scroll box, a mask
// edit, an edit with up-down buttons and a paint box: the fixture the tests
// of those controls share.
#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include "GraphicsTestSupport.h"
#include "UiTestSupport.h"
#include "platform/core/TextForm.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Mask.h"

inline const char* const kForm = R"(object FrmMore: TForm
  Left = 0
  Top = 0
  BorderStyle = bsNone
  ClientHeight = 300
  ClientWidth = 400
  object CoolBar1: TCoolBar
    Left = 0
    Top = 0
    Width = 400
    Height = 60
    AutoSize = True
    Bands = <
      item
        Control = ToolBar1
        MinHeight = 22
        Text = '工具'
        Width = 200
      end
      item
        Break = False
        MinHeight = 22
        Width = 120
      end>
    object ToolBar1: TToolBar
      Left = 0
      Top = 0
      Width = 150
      Height = 22
    end
  end
  object PanelLeft: TPanel
    Left = 0
    Top = 60
    Width = 100
    Height = 240
    Align = alLeft
  end
  object Splitter1: TSplitter
    Left = 100
    Top = 60
    Width = 3
    Height = 240
    MinSize = 40
  end
  object Box: TScrollBox
    Left = 103
    Top = 60
    Width = 297
    Height = 240
    Align = alClient
    VertScrollBar.Increment = 20
    object EditDate: TMaskEdit
      Left = 8
      Top = 8
      Width = 100
      Height = 21
      EditMask = '!0000/90/90;1;_'
      Text = '2026- 1-15'
    end
    object EditMonths: TEdit
      Left = 8
      Top = 40
      Width = 60
      Height = 21
    end
    object UpDown1: TUpDown
      Left = 68
      Top = 40
      Width = 16
      Height = 21
      Associate = EditMonths
      Min = 1
      Max = 2000
      Position = 12
    end
    object Pages: TPaintBox
      Left = 8
      Top = 600
      Width = 80
      Height = 60
    end
  end
end
)";

class MoreControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureUiApp();
    RegisterVisualClasses();
    form = new THost(nullptr);
    form->Load(kForm);
    form->Show();
    Pump();
  }
  void TearDown() override {
    delete form;
    Pump();
  }
  // Load is how the fixture reaches InitFormFromText on the host form.
  struct THost : TForm {
    explicit THost(TComponent* o) : TForm(o) {}
    void Load(const AnsiString& t) { InitFormFromText(t); }
  };
  // dynamic_cast yields null for a missing name or a control of another type. The failure is
  // recorded with the name, and the null pointer is still returned.
  template <class T>
  T* Get(const char* name) {
    auto* c = dynamic_cast<T*>(form->FindComponent(name));
    EXPECT_NE(c, nullptr) << name;
    return c;
  }
  THost* form = nullptr;
};

// Each byte is sent as its own WM_CHAR, so a double-byte character arrives as two messages. The
// unsigned char cast keeps bytes of 0x80 and above positive.
inline void TypeBytes(TWinControl* c, const AnsiString& bytes) {
  for (char b : bytes) c->Perform(WM_CHAR, static_cast<unsigned char>(b));
}
