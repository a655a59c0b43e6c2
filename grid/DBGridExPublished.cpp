// Published properties of the grid's classes, in the order they stream.
#include "grid/DBGridEx.h"
#include "grid/DBSumList.h"
#include "platform/ui/ImageList.h"
#include "platform/ui/Menus.h"

// Registers, for each grid class, the properties and events that stream, by name and in the order
// the calls are made, so reordering calls changes the streamed layout. Each Property call pairs a
// name with a getter and a setter, then adds either a Stored predicate on the class or a fixed
// Default value. Idents(ColorIdents()) is chained onto every color property. Events register only
// a member with no setter. Classes with empty bodies add nothing here.
PAYROLL_PUBLISH(TColumnTitleEx) {
  using T = TColumnTitleEx;
  // Title attributes that a column may take from elsewhere use the class's own Is…Stored
  // predicates rather than a fixed Default, so the decision rests on runtime state.
  p.Property("Alignment", &T::Alignment, &T::SetAlignment).Stored(&T::IsAlignmentStored);
  p.Property("Caption", &T::Caption, &T::SetCaption).Stored(&T::IsCaptionStored);
  p.Property("Color", &T::Color, &T::SetColor).Stored(&T::IsColorStored).Idents(ColorIdents());
  p.Property("EndEllipsis", &T::EndEllipsis, &T::SetEndEllipsis).Stored(&T::IsEndEllipsisStored);
  p.Property("Font", &T::Font, &T::SetFont).Stored(&T::IsFontStored);
  p.Property("Hint", &T::Hint, &T::SetHint);
  // The default is the signed value -1, so ImageIndex is not an unsigned field.
  p.Property("ImageIndex", &T::ImageIndex, &T::SetImageIndex).Default(-1);
  p.Property("Orientation", &T::Orientation, &T::SetOrientation).Stored(&T::IsOrientationStored);
  // Stored as read: MarkedColumns is rebuilt from the indexes after loading.
  p.Property("SortIndex", &T::SortIndex, &T::SetSortIndexLoaded).Default(0);
  // SortMarker follows SortIndex, so a loaded marker arrives after its index.
  p.Property("SortMarker", &T::SortMarker, &T::SetSortMarker).Default(smNoneEx);
  p.Property("TitleButton", &T::TitleButton, &T::SetTitleButton).Stored(&T::IsTitleButtonStored);
  p.Property("ToolTips", &T::ToolTips, &T::SetToolTips).Stored(&T::IsToolTipsStored);
}

PAYROLL_PUBLISH(TColumnFooterEx) {
  using T = TColumnFooterEx;
  // Footer alignment and color keep per-instance predicates, while EndEllipsis and WordWrap below
  // use fixed defaults.
  p.Property("Alignment", &T::Alignment, &T::SetAlignment).Stored(&T::IsAlignmentStored);
  p.Property("Color", &T::Color, &T::SetColor).Stored(&T::IsColorStored).Idents(ColorIdents());
  p.Property("EndEllipsis", &T::EndEllipsis, &T::SetEndEllipsis).Default(false);
  p.Property("FieldName", &T::FieldName, &T::SetFieldName);
  p.Property("Font", &T::Font, &T::SetFont).Stored(&T::IsFontStored);
  // Value and FieldName have neither a predicate nor a default attached.
  p.Property("Value", &T::Value, &T::SetValue);
  p.Property("ValueType", &T::ValueType, &T::SetValueType).Default(fvtNon);
  p.Property("WordWrap", &T::WordWrap, &T::SetWordWrap).Default(false);
}

// Empty body: the footer collection registers no properties of its own here.
PAYROLL_PUBLISH(TColumnFootersEx) {}

PAYROLL_PUBLISH(TColumnEx) {
  using T = TColumnEx;
  // Column properties are listed alphabetically, with the four events after all properties.
  p.Property("Alignment", &T::Alignment, &T::SetAlignment).Stored(&T::IsAlignmentStored);
  p.Property("AlwaysShowEditButton", &T::AlwaysShowEditButton, &T::SetAlwaysShowEditButton)
      .Stored(&T::IsAlwaysShowEditButtonStored);
  p.Property("AutoDropDown", &T::AutoDropDown, &T::SetAutoDropDown)
      .Stored(&T::IsAutoDropDownStored);
  p.Property("AutoFitColWidth", &T::AutoFitColWidth, &T::SetAutoFitColWidth).Default(true);
  p.Property("ButtonStyle", &T::ButtonStyle, &T::SetButtonStyle).Default(cbsAuto);
  p.Property("Checkboxes", &T::Checkboxes, &T::SetCheckboxes).Stored(&T::IsCheckboxesStored);
  p.Property("Color", &T::Color, &T::SetColor).Stored(&T::IsColorStored).Idents(ColorIdents());
  p.Property("DblClickNextVal", &T::DblClickNextVal, &T::SetDblClickNextVal)
      .Stored(&T::IsDblClickNextValStored);
  // The u suffix makes the default an unsigned literal, matching an unsigned DropDownRows.
  p.Property("DropDownRows", &T::DropDownRows, &T::SetDropDownRows).Default(7u);
  p.Property("DropDownShowTitles", &T::DropDownShowTitles, &T::SetDropDownShowTitles)
      .Stored(&T::IsDropDownShowTitlesStored);
  p.Property("DropDownSizing", &T::DropDownSizing, &T::SetDropDownSizing)
      .Stored(&T::IsDropDownSizingStored);
  p.Property("DropDownWidth", &T::DropDownWidth, &T::SetDropDownWidth).Default(0);
  p.Property("EndEllipsis", &T::EndEllipsis, &T::SetEndEllipsis).Stored(&T::IsEndEllipsisStored);
  p.Property("FieldName", &T::FieldName, &T::SetFieldName);
  p.Property("Font", &T::Font, &T::SetFont).Stored(&T::IsFontStored);
  // Footer has no predicate or default, while the Footers collection after it is guarded by
  // IsFootersStored.
  p.Property("Footer", &T::Footer, &T::SetFooter);
  p.Property("Footers", &T::Footers, &T::SetFooters).Stored(&T::IsFootersStored);
  // ImageList and PopupMenu are component references with nothing attached.
  p.Property("ImageList", &T::ImageList, &T::SetImageList);
  p.Property("ImeMode", &T::ImeMode, &T::SetImeMode).Stored(&T::IsImeModeStored);
  p.Property("ImeName", &T::ImeName, &T::SetImeName).Stored(&T::IsImeNameStored);
  p.Property("Increment", &T::Increment, &T::SetIncrement).Stored(&T::IsIncrementStored);
  p.Property("KeyList", &T::KeyList, &T::SetKeyList).Stored(&T::IsKeyListStored);
  p.Property("LookupDisplayFields", &T::LookupDisplayFields, &T::SetLookupDisplayFields)
      .Stored(&T::IsLookupDisplayFieldsStored);
  p.Property("MaxWidth", &T::MaxWidth, &T::SetMaxWidth).Default(0);
  p.Property("MinWidth", &T::MinWidth, &T::SetMinWidth).Default(0);
  // NotInKeyListIndex shares the signed -1 default used by the title's ImageIndex.
  p.Property("NotInKeyListIndex", &T::NotInKeyListIndex, &T::SetNotInKeyListIndex).Default(-1);
  p.Property("PickList", &T::PickList, &T::SetPickList).Stored(&T::IsPickListStored);
  p.Property("PopupMenu", &T::PopupMenu, &T::SetPopupMenu);
  p.Property("ReadOnly", &T::ReadOnly, &T::SetReadOnly).Stored(&T::IsReadOnlyStored);
  p.Property("Tag", &T::Tag, &T::SetTag).Default(0);
  p.Property("Title", &T::Title, &T::SetTitle);
  p.Property("ToolTips", &T::ToolTips, &T::SetToolTips).Stored(&T::IsToolTipsStored);
  p.Property("Visible", &T::Visible, &T::SetVisible).Default(true);
  // Width goes through IsWidthStored rather than a fixed default.
  p.Property("Width", &T::Width, &T::SetWidth).Stored(&T::IsWidthStored);
  p.Property("WordWrap", &T::WordWrap, &T::SetWordWrap).Stored(&T::IsWordWrapStored);
  // The edit-button events here are per column. The grid registers its own OnEditButtonClick
  // separately.
  p.Event("OnEditButtonClick", &T::OnEditButtonClick);
  p.Event("OnEditButtonDown", &T::OnEditButtonDown);
  p.Event("OnNotInList", &T::OnNotInList);
  p.Event("OnUpdateData", &T::OnUpdateData);
}

// Empty body: the column collection registers nothing of its own here.
PAYROLL_PUBLISH(TDBGridColumnsEx) {}

// Default-value holders use Alignment/ColorAssigned predicates, so these two are written according
// to whether a value was assigned. The rest use fixed defaults.
PAYROLL_PUBLISH(TColumnTitleDefValuesEx) {
  using T = TColumnTitleDefValuesEx;
  p.Property("Alignment", &T::Alignment, &T::SetAlignment).Stored(&T::AlignmentAssigned);
  p.Property("Color", &T::Color, &T::SetColor).Stored(&T::ColorAssigned).Idents(ColorIdents());
  p.Property("EndEllipsis", &T::EndEllipsis, &T::SetEndEllipsis).Default(false);
  // tohHorizontal is the fixed default orientation here, while TColumnTitleEx decides through
  // IsOrientationStored.
  p.Property("Orientation", &T::Orientation, &T::SetOrientation).Default(tohHorizontal);
  p.Property("TitleButton", &T::TitleButton, &T::SetTitleButton).Default(false);
  p.Property("ToolTips", &T::ToolTips, &T::SetToolTips).Default(false);
}

PAYROLL_PUBLISH(TColumnDefValuesEx) {
  using T = TColumnDefValuesEx;
  p.Property("AlwaysShowEditButton", &T::AlwaysShowEditButton, &T::SetAlwaysShowEditButton)
      .Default(false);
  p.Property("AutoDropDown", &T::AutoDropDown, &T::SetAutoDropDown).Default(false);
  p.Property("DblClickNextVal", &T::DblClickNextVal, &T::SetDblClickNextVal).Default(false);
  p.Property("DropDownShowTitles", &T::DropDownShowTitles, &T::SetDropDownShowTitles)
      .Default(false);
  p.Property("DropDownSizing", &T::DropDownSizing, &T::SetDropDownSizing).Default(false);
  p.Property("EndEllipsis", &T::EndEllipsis, &T::SetEndEllipsis).Default(false);
  // Title is a nested object with no predicate or default, like the column's Title.
  p.Property("Title", &T::Title, &T::SetTitle);
  p.Property("ToolTips", &T::ToolTips, &T::SetToolTips).Default(false);
}

// TDBSum uses fully qualified member pointers, with no alias, and attaches no defaults.
PAYROLL_PUBLISH(TDBSum) {
  p.Property("FieldName", &TDBSum::FieldName, &TDBSum::SetFieldName);
  p.Property("GroupOperation", &TDBSum::GroupOperation, &TDBSum::SetGroupOperation);
}

// Empty body: the sum collection registers nothing of its own here.
PAYROLL_PUBLISH(TDBSumCollection) {}

// Empty body: the sum-list producer registers nothing of its own here.
PAYROLL_PUBLISH(TDBSumListProducer) {}

PAYROLL_PUBLISH(TDBGridExSumList) {
  using T = TDBGridExSumList;
  p.Property("Active", &T::Active, &T::SetActive).Default(false);
  p.Property("ExternalRecalc", &T::ExternalRecalc, &T::SetExternalRecalc).Default(false);
  // The SumListChanged event sits between properties rather than after them, so it keeps that
  // position in the streamed order.
  p.Event("SumListChanged", &T::SumListChanged);
  p.Property("VirtualRecords", &T::VirtualRecords, &T::SetVirtualRecords).Default(false);
  p.Event("OnRecalcAll", &T::OnRecalcAll);
}

// The scroll bar streams only Tracking and Visible, each with a fixed default.
PAYROLL_PUBLISH(TDBGridExScrollBar) {
  using T = TDBGridExScrollBar;
  p.Property("Tracking", &T::Tracking, &T::SetTracking).Default(false);
  p.Property("Visible", &T::Visible, &T::SetVisible).Default(true);
}

// Empty body: the custom grid registers nothing here. Its IsColumnsStored predicate below serves
// the published grid.
PAYROLL_PUBLISH(TCustomDBGridEx) {}

// True only while the column collection reports csCustomized. For any other state the predicate
// returns false, so Columns is not written. Used by the Columns property of TDBGridEx.
bool TCustomDBGridEx::IsColumnsStored() const { return columns_->State() == csCustomized; }

PAYROLL_PUBLISH(TDBGridEx) {
  using T = TDBGridEx;
  // Set-valued defaults are written as brace lists. Here all four alop…Ex flags make up the
  // default.
  p.Property("AllowedOperations", &T::AllowedOperations, &T::SetAllowedOperations)
      .Default(TDBGridExAllowedOperations{alopInsertEx, alopUpdateEx, alopDeleteEx, alopAppendEx});
  // All four selection types are in the default set.
  p.Property("AllowedSelections", &T::AllowedSelections, &T::SetAllowedSelections)
      .Default(TDBGridExSelectionTypes{gstRecordBookmarks, gstRectangle, gstColumns, gstAll});
  p.Property("AutoFitColWidths", &T::AutoFitColWidths, &T::SetAutoFitColWidths).Default(false);
  p.Property("BorderStyle", &T::BorderStyle, &T::SetBorderStyle).Default(bsSingle);
  p.Property("Color", &T::Color, &T::SetColor).Default(clWindow).Idents(ColorIdents());
  // Columns is guarded by IsColumnsStored, defined just above, so it depends on the collection
  // state.
  p.Property("Columns", &T::Columns, &T::SetColumns).Stored(&T::IsColumnsStored);
  p.Property("ColumnDefValues", &T::ColumnDefValues, &T::SetColumnDefValues);
  p.Property("Ctl3D", &T::Ctl3D, &T::SetCtl3D).Default(true);
  p.Property("DataSource", &T::DataSource, &T::SetDataSource);
  p.Property("DefaultDrawing", &T::DefaultDrawing, &T::SetDefaultDrawing).Default(true);
  p.Property("DrawMemoText", &T::DrawMemoText, &T::SetDrawMemoText).Default(false);
  // An empty brace list makes the empty set the default for EditActions.
  p.Property("EditActions", &T::EditActions, &T::SetEditActions).Default(TDBGridExEditActions{});
  // FixedColor and FooterColor take system color constants as defaults and still chain the color
  // idents.
  p.Property("FixedColor", &T::FixedColor, &T::SetFixedColor)
      .Default(clBtnFace)
      .Idents(ColorIdents());
  p.Property("Flat", &T::Flat, &T::SetFlat).Default(false);
  p.Property("FooterColor", &T::FooterColor, &T::SetFooterColor)
      .Default(clWindow)
      .Idents(ColorIdents());
  p.Property("FooterFont", &T::FooterFont, &T::SetFooterFont);
  p.Property("FooterRowCount", &T::FooterRowCount, &T::SetFooterRowCount).Default(0);
  p.Property("FrozenCols", &T::FrozenCols, &T::SetFrozenCols).Default(0);
  // HorzScrollBar and VertScrollBar are nested objects whose own Tracking and Visible are
  // registered under TDBGridExScrollBar.
  p.Property("HorzScrollBar", &T::HorzScrollBar, &T::SetHorzScrollBar);
  p.Property("ImeMode", &T::ImeMode, &T::SetImeMode).Default(imDontCare);
  p.Property("ImeName", &T::ImeName, &T::SetImeName);
  p.Property("MinAutoFitWidth", &T::MinAutoFitWidth, &T::SetMinAutoFitWidth).Default(0);
  // The default Options set holds nine dg… flags. Any change to it must list the whole set.
  p.Property("Options", &T::Options, &T::SetOptions)
      .Default(TDBGridOptions{dgEditing, dgTitles, dgIndicator, dgColumnResize, dgColLines,
                              dgRowLines, dgTabs, dgConfirmDelete, dgCancelOnExit});
  // OptionsEx has three dgh… flags as its default set.
  p.Property("OptionsEx", &T::OptionsEx, &T::SetOptionsEx)
      .Default(TDBGridExOptions{dghFixed3D, dghHighlightFocus, dghClearSelection});
  p.Property("ParentColor", &T::ParentColor, &T::SetParentColor).Default(false);
  p.Property("ReadOnly", &T::ReadOnly, &T::SetReadOnly).Default(false);
  p.Property("RowHeight", &T::RowHeight, &T::SetRowHeight).Default(0);
  p.Property("RowLines", &T::RowLines, &T::SetRowLines).Default(0);
  p.Property("RowSizingAllowed", &T::RowSizingAllowed, &T::SetRowSizingAllowed).Default(false);
  // SumList is registered with a getter only, unlike every other property here, so no setter is
  // attached.
  p.Property("SumList", &T::SumList);
  p.Property("TitleFont", &T::TitleFont, &T::SetTitleFont);
  // TabStop follows TitleFont rather than alphabetical order. Its place here is its place in the
  // stream.
  p.Property("TabStop", &T::TabStop, &T::SetTabStop).Default(true);
  p.Property("TitleHeight", &T::TitleHeight, &T::SetTitleHeight).Default(0);
  p.Property("TitleImages", &T::TitleImages, &T::SetTitleImages);
  p.Property("TitleLines", &T::TitleLines, &T::SetTitleLines).Default(0);
  p.Property("UseMultiTitle", &T::UseMultiTitle, &T::SetUseMultiTitle).Default(false);
  p.Property("VertScrollBar", &T::VertScrollBar, &T::SetVertScrollBar);
  // VTitleMargin is the only size-like grid property here with a nonzero default.
  p.Property("VTitleMargin", &T::VTitleMargin, &T::SetVTitleMargin).Default(10);
  // Grid events follow all grid properties.
  p.Event("OnCellClick", &T::OnCellClick);
  p.Event("OnCheckButton", &T::OnCheckButton);
  p.Event("OnColEnter", &T::OnColEnter);
  p.Event("OnColExit", &T::OnColExit);
  p.Event("OnColumnMoved", &T::OnColumnMoved);
  p.Event("OnColWidthsChanged", &T::OnColWidthsChanged);
  p.Event("OnDrawColumnCell", &T::OnDrawColumnCell);
  p.Event("OnDrawDataCell", &T::OnDrawDataCell);
  p.Event("OnDrawFooterCell", &T::OnDrawFooterCell);
  p.Event("OnEditButtonClick", &T::OnEditButtonClick);
  p.Event("OnGetBtnParams", &T::OnGetBtnParams);
  p.Event("OnGetCellParams", &T::OnGetCellParams);
  p.Event("OnGetFooterParams", &T::OnGetFooterParams);
  p.Event("OnSortMarkingChanged", &T::OnSortMarkingChanged);
  p.Event("OnSumListRecalcAll", &T::OnSumListRecalcAll);
  p.Event("OnTitleBtnClick", &T::OnTitleBtnClick);
  p.Event("OnTitleClick", &T::OnTitleClick);
}
