object FrmPopWin: TFrmPopWin
  Left = 0
  Top = 0
  BorderIcons = [biSystemMenu]
  BorderStyle = bsSingle
  Caption = 'FrmPopWin'
  Width = 499
  Height = 354
  Position = poScreenCenter
  object Panel1: TPanel
    Left = 0
    Top = 0
    Width = 493
    Height = 50
    Align = alTop
    BevelOuter = bvNone
    Color = clWhite
    ParentColor = False
    object Image1: TImage
      Left = 0
      Top = 0
      Width = 493
      Height = 50
      Align = alClient
      Stretch = True
    end
    object Label1: TLabel
      Left = 0
      Top = 0
      Width = 493
      Height = 50
      Align = alClient
      Alignment = taCenter
      AutoSize = False
      Caption = 'Label1'
      Font.Color = clNavy
      Font.Height = -19
      Font.Name = 'ËÎÌו'
      Font.Style = [fsBold]
      Layout = tlCenter
      ParentFont = False
      Transparent = True
    end
  end
  object XPStyler1: TXPStyler
    Active = True
    Font.Charset = 134
    Font.Color = clMenuText
    Font.Height = -11
    Font.Name = 'Tahoma'
    Font.Style = []
    SelectFontColor = clMenuText
    XPControls = [xcMainMenu, xcPopupMenu, xcToolbar, xcControlbar, xcCombo, xcEdit, xcMaskEdit, xcMemo, xcRichEdit, xcCheckBox, xcRadioButton, xcButton, xcBitBtn, xcSpeedButton, xcPanel]
    BtnOutLineBorderColor = 7552000
    BtnInnerBorderMoveColor = 3257087
    BtnInnerBorderFocusColor = 15183500
    BtnSurfaceNormalColor = 16251903
    BtnSurfaceDownColor = 14608359
    BtnSurfaceBottomLineColor = 14608359
    BtnSurfaceDownBottomLineColor = 15199215
    RdoChkControlChkColor = 41472
    ComboBoxChkColor = 9201994
    ComboboxSurfaceMoveColor = 16771030
    ControlDisabledBorderColor = 11913158
  end
end
