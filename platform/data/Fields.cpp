/*
 * Implements the field objects a dataset uses to read and write one column of its current record,
 * along with the ordered list that holds them. Most typed accessors pack or unpack the column's
 * native bytes and pass them through TField::GetData and SetData, which go to the owning dataset,
 * or, during RunValidate, read the pending value instead. Blob fields use dataset streams instead,
 * and date fields convert through the dataset's DataConvert. TFields sets each field's dataSet_ as
 * it adds or removes it, and a field's destructor takes itself out of that list, so deleting the
 * fields is what empties the list.
 */
#include "platform/data/Fields.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>

#include "platform/core/AnsiText.h"
#include "platform/core/ByteBuffer.h"
#include "platform/core/NumFormat.h"
#include "platform/core/Streams.h"
#include "platform/core/Strings.h"
#include "platform/data/DBConsts.h"
#include "platform/data/DBErrors.h"
#include "platform/data/Dataset.h"

using namespace dbconsts;

// ---------------------------------------------------------------------------
// TField

// The owner takes the field once it is plain: a table's fields join by the
// dozen, and an owner passes its insert on to every component that hears.
TField::TField(TComponent* owner) : TComponent(nullptr) {
  // The base is given no owner; the owner is joined explicitly only after the notification mode is
  // set.
  SetPlainNotification();
  if (owner != nullptr) owner->InsertComponent(this);
}

TField::~TField() {
  // Remove also clears dataSet_, so the list never keeps a pointer to a destroyed field.
  if (dataSet_ != nullptr) dataSet_->fields_->Remove(this);
}

void TField::SetDataSet(TDataSet* dataSet) { JoinDataSet(dataSet, false); }

void TField::JoinDataSet(TDataSet* dataSet, bool nameFree) {
  // Joining the same dataset again is a no-op and leaves defHint_ untouched.
  if (dataSet == dataSet_) return;
  defHint_ = -1;
  // Both the old and the new dataset must be inactive, and the duplicate-name check runs before
  // any list changes. A throw therefore leaves the field where it was.
  if (dataSet_ != nullptr) dataSet_->CheckInactive();
  if (dataSet != nullptr) {
    dataSet->CheckInactive();
    // nameFree skips the duplicate check. SetDataSet always passes false.
    if (!nameFree && !fieldName_.empty() && dataSet->FindField(fieldName_) != nullptr)
      DatabaseErrorFmt(SDuplicateFieldName, {fieldName_}, dataSet);
  }
  if (dataSet_ != nullptr) dataSet_->fields_->Remove(this);
  // Add sets dataSet_ to the new dataset. Passing nullptr just detaches the field.
  if (dataSet != nullptr) dataSet->fields_->Add(this);
}

void TField::SetFieldName(const AnsiString& v) {
  // The duplicate check runs only inside a dataset and only when the name really changes. Renaming
  // "id" to "ID" skips it, because SameText treats them as equal.
  if (dataSet_ != nullptr && !SameText(v, fieldName_)) {
    TField* other = dataSet_->FindField(v);
    // Finding the field itself is not a clash.
    if (other != nullptr && other != this) DatabaseErrorFmt(SDuplicateFieldName, {v}, dataSet_);
  }
  fieldName_ = v;
  // Reset to -1 on every rename, as JoinDataSet does when the dataset changes.
  defHint_ = -1;
}

void TField::SetFieldKind(TFieldKind v) {
  if (fieldKind_ == v) return;
  // The kind can only change while the dataset is closed. Setting the same kind is a no-op even
  // when the dataset is open.
  if (dataSet_ != nullptr) dataSet_->CheckInactive();
  fieldKind_ = v;
}

// Returns -1 when the field belongs to no dataset.
int TField::Index() const { return dataSet_ != nullptr ? dataSet_->fields_->IndexOf(this) : -1; }

void TField::SetIndex(int v) {
  // Without a dataset the new index is silently dropped.
  if (dataSet_ != nullptr) dataSet_->fields_->SetFieldIndex(this, v);
}

void TField::SetSize(int v) {
  if (dataSet_ != nullptr) dataSet_->CheckInactive();
  size_ = v;
}

bool TField::CanModify() const {
  // Only data fields that are not read-only and belong to a dataset can be modified, and then only
  // if the dataset itself allows it.
  if (readOnly_ || dataSet_ == nullptr) return false;
  if (fieldKind_ != fkData) return false;
  return dataSet_->CanModify();
}

void TField::CheckDataSet() const {
  if (dataSet_ == nullptr) DatabaseErrorFmt(SDataSetMissing, {DisplayName()});
}

bool TField::GetData(void* buffer) const {
  // Nearly every read goes straight on to the dataset; the other cases are
  // kept apart, out of line, so that this path sets up no frame of its own.
  const auto apart = [this](void* into) __attribute__((noinline, cold)) {
    // With no dataset this raises SDataSetMissing, so the reads below run only during validation.
    CheckDataSet();
    // Inside OnValidate the field reads the value being written.
    if (valueBuffer_ == nullptr) return false;
    // A null target still answers true when a value exists; IsNull relies on this to test presence
    // only.
    if (into != nullptr) std::memcpy(into, valueBuffer_, static_cast<size_t>(DataSize()));
    return true;
  };
  // The return value means "has a value": false is null, not failure.
  if (dataSet_ == nullptr || validating_) return apart(buffer);
  return dataSet_->GetFieldData(const_cast<TField*>(this), buffer);
}

int TField::ReadText(char* buffer, size_t& length) const {
  // A validating field is read through GetData, which sees the pending value instead of the stored
  // one.
  if (dataSet_ != nullptr && !validating_) return dataSet_->ReadFieldText(const_cast<TField*>(this), buffer, length);
  return ReadTextThroughData(buffer, length);
}

int TField::ReadTextThroughData(char* buffer, size_t& length) const {
  // The buffer must hold DataSize()+1 bytes. The extra byte stays zero, so the text always ends
  // with a zero byte.
  const size_t size = static_cast<size_t>(DataSize());
  std::memset(buffer, 0, size + 1);
  // On null, length is left unchanged and 0 is returned.
  if (!GetData(buffer)) return 0;
  length = strnlen(buffer, size);
  return 1;
}

void TField::SetData(const void* buffer) {
  CheckDataSet();
  TDataSetState st = dataSet_->State();
  // Read-only data fields can still be written while the dataset is setting keys, filtering or
  // computing calculated fields. Read-only fields of any other kind are never blocked here.
  if (readOnly_ && fieldKind_ == fkData && st != dsSetKey && st != dsFilter &&
      st != dsCalcFields && st != dsInternalCalc)
    DatabaseErrorFmt(SFieldReadOnly, {DisplayName()}, dataSet_);
  dataSet_->SetFieldData(this, buffer);
}

void TField::RunValidate(const void* buffer) {
  // While OnValidate runs, GetData returns this buffer, so the handler sees the value about to be
  // stored.
  validating_ = true;
  valueBuffer_ = buffer;
  try {
    OnValidate(this);
  } catch (...) {
    // Both flags are reset on every exit path, so a failing handler leaves the field reading from
    // the dataset again.
    validating_ = false;
    valueBuffer_ = nullptr;
    throw;
  }
  validating_ = false;
  valueBuffer_ = nullptr;
}

void TField::FocusControl() {
  if (dataSet_ == nullptr) return;
  TField* ref = this;
  // Receivers get the address of a local pointer to this field, which is valid only during the
  // DataEvent call.
  dataSet_->DataEvent(deFocusControl, reinterpret_cast<std::intptr_t>(&ref));
}

TComponent* TField::GetParentComponent() const { return dataSet_; }

void TField::SetParentComponent(TComponent* parent) {
  // Any parent that is not a dataset is ignored.
  if (auto* ds = dynamic_cast<TDataSet*>(parent)) SetDataSet(ds);
}

bool TField::IsNull() const { return !GetData(nullptr); }

void TField::AccessError(const char* typeName) const {
  DatabaseErrorFmt(SFieldAccessError, {DisplayName(), typeName});
}

AnsiString TField::ClassDesc() const {
  AnsiString name = ClassName();
  // Strips a leading 'T' and a trailing "Field". "TIntegerField" becomes "(INTEGER)", or
  // "(integer)" when null. "TField" keeps "Field", because only names longer than five characters
  // lose the suffix.
  if (!name.empty() && name[0] == 'T') name.erase(0, 1);
  if (name.size() > 5 && name.compare(name.size() - 5, 5, "Field") == 0)
    name.resize(name.size() - 5);
  return IsNull() ? "(" + name.LowerCase() + ")" : "(" + name.UpperCase() + ")";
}

// The base class has no typed value, so its text is only the class description. Every other base
// accessor raises SFieldAccessError with the type that was asked for.
AnsiString TField::GetAsString() const { return ClassDesc(); }
void TField::SetAsStringValue(const AnsiString&) { AccessError("String"); }
int TField::GetAsInteger() const { AccessError("Integer"); }
void TField::SetAsIntegerValue(int) { AccessError("Integer"); }
double TField::GetAsFloat() const { AccessError("Float"); }
void TField::SetAsFloatValue(double) { AccessError("Float"); }
bool TField::GetAsBoolean() const { AccessError("Boolean"); }
void TField::SetAsBooleanValue(bool) { AccessError("Boolean"); }
TDateTime TField::GetAsDateTime() const { AccessError("DateTime"); }
void TField::SetAsDateTimeValue(TDateTime) { AccessError("DateTime"); }
Variant TField::GetAsVariant() const { AccessError("Variant"); }
void TField::SetVarValue(const Variant&) { AccessError("Variant"); }

void TField::SetAsVariant(const Variant& v) {
  // Both null and empty variants clear the field. Only other values reach the subclass's
  // SetVarValue.
  if (v.IsNull() || v.IsEmpty())
    Clear();
  else
    SetVarValue(v);
}

void TField::GetText(AnsiString& text, bool) const { text = GetAsString(); }

AnsiString TField::Text() const {
  AnsiString t;
  // A set OnGetText replaces GetText entirely; false asks for edit text, while DisplayText passes
  // true.
  if (OnGetText)
    OnGetText(const_cast<TField*>(this), t, false);
  else
    GetText(t, false);
  return t;
}

AnsiString TField::DisplayText() const {
  AnsiString t;
  if (OnGetText)
    OnGetText(const_cast<TField*>(this), t, true);
  else
    GetText(t, true);
  return t;
}

void TField::SetText(const AnsiString& v) {
  // A set OnSetText replaces the normal string assignment.
  if (OnSetText)
    OnSetText(this, v);
  else
    SetAsString(v);
}

void TField::Bind(bool binding) {
  // Only lookup fields check anything, and only when binding.
  if (!binding || fieldKind_ != fkLookup) return;
  if (lookupDataSet_ == nullptr || keyFields_.empty() || lookupKeyFields_.empty() ||
      lookupResultField_.empty())
    DatabaseErrorFmt(SLookupInfoError, {DisplayName()}, dataSet_);
  // Each check raises an error naming the first missing field. The lookup dataset is opened first,
  // so its own fields exist when they are checked.
  dataSet_->fields_->CheckFieldNames(keyFields_);
  lookupDataSet_->Open();
  lookupDataSet_->Fields()->CheckFieldNames(lookupKeyFields_);
  // Called only for its error when the result field is missing.
  lookupDataSet_->FieldByName(lookupResultField_);
}

void TField::Assign(TPersistent* source) {
  // Assigning nullptr clears the field.
  if (source == nullptr) {
    Clear();
    return;
  }
  if (auto* f = dynamic_cast<TField*>(source)) {
    // Copies the source's value, or its null state, between fields of any type through Value().
    if (f->IsNull())
      Clear();
    else
      SetValue(f->Value());
    return;
  }
  // Sources that are not fields go to the base class.
  TPersistent::Assign(source);
}

// ---------------------------------------------------------------------------
// TStringField

TStringField::TStringField(TComponent* owner) : TField(owner) {
  SetDataType(ftString);
  // String fields default to a size of 20.
  SetSize(20);
}

bool TStringField::GetValue(AnsiString& value) const {
  // Read for every row a grid paints or a query groups: the bytes go on
  // the stack for the usual widths.
  TByteBuffer buf(static_cast<size_t>(DataSize()) + 1);
  // Zero-filling the extra byte keeps the text terminated even when the column fills all
  // DataSize() bytes.
  std::memset(buf.data(), 0, buf.size());
  if (!GetData(buf.data())) return false;
  // The length is capped at DataSize(), so a column with no zero byte still yields at most that
  // many bytes.
  value.assign(buf.data(), ::strnlen(buf.data(), buf.size() - 1));
  return true;
}

AnsiString TStringField::GetAsString() const {
  AnsiString s;
  if (!GetValue(s)) return AnsiString();
  return s;
}

void TStringField::SetAsStringValue(const AnsiString& v) {
  TByteBuffer buf(static_cast<size_t>(DataSize()) + 1);
  std::memset(buf.data(), 0, buf.size());
  // Input longer than Size() is cut. Shorter input is zero-padded by the memset above.
  size_t n = std::min(v.size(), static_cast<size_t>(Size()));
  // Never keep half of a double-byte character at the cut.
  if (n < v.size() && n > 0 && ByteTypeAt(v, n - 1) == mbLeadByte) --n;
  std::memcpy(buf.data(), v.data(), n);
  SetData(buf.data());
}

int TStringField::GetAsInteger() const { return StrToInt(GetAsString()); }
void TStringField::SetAsIntegerValue(int v) { SetAsString(IntToStr(v)); }
double TStringField::GetAsFloat() const { return StrToFloat(GetAsString()); }
void TStringField::SetAsFloatValue(double v) { SetAsString(FloatToStr(v)); }

bool TStringField::GetAsBoolean() const {
  AnsiString s = GetAsString();
  // Only a first character of T, t, Y or y counts as true. An empty or null value reads as false.
  return !s.empty() && (s[0] == 'T' || s[0] == 't' || s[0] == 'Y' || s[0] == 'y');
}

// Booleans are stored as "T" or "F", which GetAsBoolean reads back.
void TStringField::SetAsBooleanValue(bool v) { SetAsString(v ? "T" : "F"); }
TDateTime TStringField::GetAsDateTime() const { return StrToDateTime(GetAsString()); }
void TStringField::SetAsDateTimeValue(TDateTime v) { SetAsString(DateTimeToStr(v)); }

Variant TStringField::GetAsVariant() const {
  AnsiString s;
  // A null column becomes a null variant instead of an empty string.
  if (!GetValue(s)) return Variant::Null();
  return Variant(s);
}

void TStringField::SetVarValue(const Variant& v) { SetAsString(VarToStr(v)); }

// ---------------------------------------------------------------------------
// Numbers

TNumericField::TNumericField(TComponent* owner) : TField(owner) {
  // All numeric fields default to right-justified display.
  SetAlignment(taRightJustify);
}

TIntegerField::TIntegerField(TComponent* owner)
    : TIntegerField(owner, ftInteger, INT32_MIN, INT32_MAX) {}

TIntegerField::TIntegerField(TComponent* owner, TFieldType type, int minRange, int maxRange)
    : TNumericField(owner), minRange_(minRange), maxRange_(maxRange) {
  SetDataType(type);
}

void TIntegerField::ReadNative(const void* data, int& value) const {
  // memcpy avoids alignment and aliasing trouble with the raw record bytes. Subclasses override
  // these to read and write 16 bits.
  std::int32_t v;
  std::memcpy(&v, data, sizeof v);
  value = v;
}

void TIntegerField::WriteNative(int value, void* data) const {
  std::int32_t v = value;
  std::memcpy(data, &v, sizeof v);
}

bool TIntegerField::GetValue(int& value) const {
  // Eight zeroed bytes cover every native width used here; ReadNative reads only its own leading
  // bytes.
  char buf[8] = {};
  if (!GetData(buf)) return false;
  ReadNative(buf, value);
  return true;
}

AnsiString TIntegerField::GetAsString() const {
  int v;
  return GetValue(v) ? IntToStr(v) : AnsiString();
}

void TIntegerField::SetAsStringValue(const AnsiString& v) {
  // An empty string clears the field instead of failing conversion.
  if (v.empty()) {
    Clear();
    return;
  }
  int value;
  // Text that is not an integer raises EConvertError before anything is stored.
  if (!TryStrToInt(v, value)) throw EConvertError(FormatDBText(SInvalidIntegerValue, {v}));
  SetAsInteger(value);
}

int TIntegerField::GetAsInteger() const {
  int v;
  // Null reads as 0.
  return GetValue(v) ? v : 0;
}

void TIntegerField::SetAsIntegerValue(int v) {
  int lo = minValue_, hi = maxValue_;
  // minValue_ and maxValue_ both 0 means no limit was set, so the type's range applies. For
  // example, a smallint field given 40000 is checked against -32768..32767 and fails.
  if (lo == 0 && hi == 0) {
    lo = minRange_;
    hi = maxRange_;
  }
  if (v < lo || v > hi)
    DatabaseErrorFmt(SFieldRangeError, {IntToStr(v), DisplayName(), IntToStr(lo), IntToStr(hi)});
  char buf[8] = {};
  WriteNative(v, buf);
  SetData(buf);
}

double TIntegerField::GetAsFloat() const { return GetAsInteger(); }

void TIntegerField::SetAsFloatValue(double v) {
  // Out-of-range doubles get the field's own range message, not a crash.
  if (!(v >= -2147483648.5 && v <= 2147483647.5))
    DatabaseErrorFmt(SFieldRangeError,
                     {FloatToStr(v), DisplayName(), IntToStr(minRange_), IntToStr(maxRange_)});
  // Rounding happens first, then SetAsInteger applies the field's own limits.
  SetAsInteger(static_cast<int>(Round(v)));
}

Variant TIntegerField::GetAsVariant() const {
  int v;
  if (!GetValue(v)) return Variant::Null();
  return Variant(v);
}

void TIntegerField::SetVarValue(const Variant& v) { SetAsInteger(v.AsInteger()); }

void TIntegerField::GetText(AnsiString& text, bool displayText) const {
  int v;
  if (!GetValue(v)) {
    text.clear();
    return;
  }
  // Display text, or edit text when no edit format is set, uses DisplayFormat. With no format at
  // all, the value is shown as a plain integer.
  const AnsiString& fmt = displayText || EditFormat().empty() ? DisplayFormat() : EditFormat();
  text = fmt.empty() ? IntToStr(v) : FormatFloat(fmt, v);
}

TSmallintField::TSmallintField(TComponent* owner)
    : TSmallintField(owner, ftSmallint, -32768, 32767) {}

TSmallintField::TSmallintField(TComponent* owner, TFieldType type, int minRange, int maxRange)
    : TIntegerField(owner, type, minRange, maxRange) {}

void TSmallintField::ReadNative(const void* data, int& value) const {
  std::int16_t v;
  std::memcpy(&v, data, sizeof v);
  value = v;
}

void TSmallintField::WriteNative(int value, void* data) const {
  // Storing the low 16 bits keeps both -32768..32767 and the word range 0..65535 round-tripping.
  auto v = static_cast<std::uint16_t>(value);
  std::memcpy(data, &v, sizeof v);
}

// A word field reuses the 16-bit write of the smallint field but reads the same bits as unsigned.
TWordField::TWordField(TComponent* owner) : TSmallintField(owner, ftWord, 0, 65535) {}

void TWordField::ReadNative(const void* data, int& value) const {
  std::uint16_t v;
  std::memcpy(&v, data, sizeof v);
  // Bits that read as -1 in a smallint field read as 65535 here.
  value = v;
}

TAutoIncField::TAutoIncField(TComponent* owner)
    : TIntegerField(owner, ftAutoInc, INT32_MIN, INT32_MAX) {}

TFloatField::TFloatField(TComponent* owner) : TNumericField(owner) { SetDataType(ftFloat); }

void TFloatField::SetPrecision(int v) {
  // Precision is clamped to 2..15: 20 becomes 15, and 0 becomes 2.
  if (v < 2) v = 2;
  if (v > 15) v = 15;
  precision_ = v;
}

// The column's native form is a plain double, copied straight into v.
static bool GetDouble(const TField* f, double& v) { return f->GetData(&v); }

AnsiString TFloatField::GetAsString() const {
  double v;
  return GetDouble(this, v) ? FloatToStr(v) : AnsiString();
}

void TFloatField::SetAsStringValue(const AnsiString& v) {
  // An empty string clears the field.
  if (v.empty()) {
    Clear();
    return;
  }
  double value;
  if (!TryStrToFloat(v, value)) throw EConvertError(FormatDBText(SInvalidFloatValue, {v}));
  SetAsFloat(value);
}

// Rounds, not truncates, to reach an integer.
int TFloatField::GetAsInteger() const { return static_cast<int>(Round(GetAsFloat())); }
void TFloatField::SetAsIntegerValue(int v) { SetAsFloat(v); }

double TFloatField::GetAsFloat() const {
  double v;
  return GetDouble(this, v) ? v : 0.0;
}

void TFloatField::SetAsFloatValue(double v) {
  // The limits apply only when at least one of minValue_ and maxValue_ is nonzero. With both 0,
  // any value is stored.
  if ((minValue_ != 0 || maxValue_ != 0) && (v < minValue_ || v > maxValue_))
    DatabaseErrorFmt(SFieldRangeError, {FloatToStr(v), DisplayName(), FloatToStr(minValue_),
                                        FloatToStr(maxValue_)});
  SetData(&v);
}

Variant TFloatField::GetAsVariant() const {
  double v;
  if (!GetDouble(this, v)) return Variant::Null();
  return Variant(v);
}

void TFloatField::SetVarValue(const Variant& v) { SetAsFloat(v.AsDouble()); }

void TFloatField::GetText(AnsiString& text, bool displayText) const {
  double v;
  if (!GetDouble(this, v)) {
    text.clear();
    return;
  }
  // A DisplayFormat or EditFormat, chosen as for integers, wins over the currency and precision
  // settings below.
  const AnsiString& fmt = displayText || EditFormat().empty() ? DisplayFormat() : EditFormat();
  if (!fmt.empty()) {
    text = FormatFloat(fmt, v);
    return;
  }
  if (currency_)
    text = FloatToStrF(v, displayText ? ffCurrency : ffFixed, precision_,
                       DefaultFormatSettings().CurrencyDecimals);
  else
    text = FloatToStrF(v, ffGeneral, precision_, 0);
}

TCurrencyField::TCurrencyField(TComponent* owner) : TFloatField(owner) {
  SetDataType(ftCurrency);
  // A currency field is a float field with the currency flag set, which changes only its text.
  SetCurrency(true);
}

// ---------------------------------------------------------------------------
// TBooleanField

TBooleanField::TBooleanField(TComponent* owner) : TField(owner) {
  SetDataType(ftBoolean);
  // The default pair joins the true and false texts with ';', the form SetDisplayValues expects.
  SetDisplayValues(AnsiString(STextTrue) + ";" + STextFalse);
}

void TBooleanField::SetDisplayValues(const AnsiString& v) {
  displayValues_ = v;
  // "Yes;No" gives textTrue_ "Yes" and textFalse_ "No". With no ';', the whole string is the true
  // text and the false text is empty. Only the first ';' splits.
  size_t semi = v.find(';');
  if (semi == std::string::npos) {
    textTrue_ = v;
    textFalse_.clear();
  } else {
    textTrue_ = v.substr(0, semi);
    textFalse_ = v.substr(semi + 1);
  }
}

int TBooleanField::DefaultWidth() const {
  // Sized to the longer of the two display texts.
  return static_cast<int>(std::max(textTrue_.size(), textFalse_.size()));
}

AnsiString TBooleanField::GetAsString() const {
  std::int16_t v;
  if (!GetData(&v)) return AnsiString();
  // Any nonzero stored value reads as true.
  return v != 0 ? textTrue_ : textFalse_;
}

void TBooleanField::SetAsStringValue(const AnsiString& v) {
  if (v.empty()) {
    // An empty input picks whichever side has empty text, false first. Only when both texts are
    // non-empty does it clear the field.
    if (textFalse_.empty())
      SetAsBoolean(false);
    else if (textTrue_.empty())
      SetAsBoolean(true);
    else
      Clear();
    return;
  }
  // Input matches a text when it is a case-insensitive prefix of it. With "Yes;No", "y" means true
  // and "n" means false. The false text is tried first, so it wins when both match.
  for (bool b : {false, true}) {
    const AnsiString& t = b ? textTrue_ : textFalse_;
    if (AnsiCompareText(v, t.substr(0, std::min(t.size(), v.size()))) == 0 &&
        v.size() <= t.size()) {
      SetAsBoolean(b);
      return;
    }
  }
  // Input that matches neither text raises SNotABoolean.
  DatabaseErrorFmt(SNotABoolean, {v});
}

bool TBooleanField::GetAsBoolean() const {
  std::int16_t v;
  return GetData(&v) && v != 0;
}

void TBooleanField::SetAsBooleanValue(bool b) {
  // True is stored as -1, not 1.
  std::int16_t v = b ? -1 : 0;
  SetData(&v);
}

Variant TBooleanField::GetAsVariant() const {
  std::int16_t v;
  if (!GetData(&v)) return Variant::Null();
  return Variant(v != 0);
}

void TBooleanField::SetVarValue(const Variant& v) { SetAsBoolean(v.AsBoolean()); }

// ---------------------------------------------------------------------------
// Dates and times

TDateTimeField::TDateTimeField(TComponent* owner) : TDateTimeField(owner, ftDateTime) {}

TDateTimeField::TDateTimeField(TComponent* owner, TFieldType type) : TField(owner) {
  SetDataType(type);
}

bool TDateTimeField::GetValue(TDateTime& value) const {
  // The native date form is up to eight bytes. The dataset's DataConvert turns it into the double
  // that TDateTime holds.
  char native[8] = {};
  if (!GetData(native)) return false;
  double dt = 0;
  DataSet()->DataConvert(const_cast<TDateTimeField*>(this), native, &dt, false);
  value = dt;
  return true;
}

AnsiString TDateTimeField::GetAsString() const {
  AnsiString t;
  // Uses edit text, so the display format never affects the string value.
  GetText(t, false);
  return t;
}

void TDateTimeField::SetAsStringValue(const AnsiString& v) {
  if (v.empty()) {
    Clear();
    return;
  }
  // Each type parses with its own routine, so a date field does not accept a time part.
  switch (DataType()) {
    case ftDate:
      SetAsDateTime(StrToDate(v));
      break;
    case ftTime:
      SetAsDateTime(StrToTime(v));
      break;
    default:
      SetAsDateTime(StrToDateTime(v));
      break;
  }
}

double TDateTimeField::GetAsFloat() const { return GetAsDateTime(); }
void TDateTimeField::SetAsFloatValue(double v) { SetAsDateTime(v); }

TDateTime TDateTimeField::GetAsDateTime() const {
  TDateTime v;
  // Null reads as 0.
  return GetValue(v) ? v : TDateTime(0);
}

void TDateTimeField::SetAsDateTimeValue(TDateTime v) {
  CheckDataSet();
  char native[8] = {};
  double dt = v;
  // Converts to native form before SetData, the reverse of GetValue.
  DataSet()->DataConvert(this, &dt, native, true);
  SetData(native);
}

Variant TDateTimeField::GetAsVariant() const {
  TDateTime v;
  if (!GetValue(v)) return Variant::Null();
  return Variant(v);
}

void TDateTimeField::SetVarValue(const Variant& v) { SetAsDateTime(v.AsDateTime()); }

void TDateTimeField::GetText(AnsiString& text, bool displayText) const {
  TDateTime v;
  if (!GetValue(v)) {
    text.clear();
    return;
  }
  AnsiString fmt;
  // A display format is used only for display text. Otherwise dates use the short date format,
  // times the long time format, and date-times the "c" format.
  if (displayText && !displayFormat_.empty())
    fmt = displayFormat_;
  else if (DataType() == ftDate)
    fmt = DefaultFormatSettings().ShortDateFormat;
  else if (DataType() == ftTime)
    fmt = DefaultFormatSettings().LongTimeFormat;
  else
    fmt = "c";
  text = FormatDateTime(fmt, v);
}

TDateField::TDateField(TComponent* owner) : TDateTimeField(owner, ftDate) {}
TTimeField::TTimeField(TComponent* owner) : TDateTimeField(owner, ftTime) {}

// ---------------------------------------------------------------------------
// Blobs

TBlobField::TBlobField(TComponent* owner) : TBlobField(owner, ftBlob) {}

TBlobField::TBlobField(TComponent* owner, TFieldType type) : TField(owner) {
  SetDataType(type);
}

TMemoField::TMemoField(TComponent* owner) : TBlobField(owner, ftMemo) {}
TGraphicField::TGraphicField(TComponent* owner) : TBlobField(owner, ftGraphic) {}

static std::unique_ptr<TStream> OpenBlob(const TBlobField* f, TBlobStreamMode mode) {
  // Fails unless the dataset is open. A null stream raises SFieldAccessError, so callers always
  // get a stream, which is freed when the returned pointer goes out of scope.
  f->DataSet()->CheckActive();
  TStream* s = f->DataSet()->CreateBlobStream(const_cast<TBlobField*>(f), mode);
  if (s == nullptr) DatabaseErrorFmt(SFieldAccessError, {f->DisplayName(), "Blob"});
  return std::unique_ptr<TStream>(s);
}

int TBlobField::BlobSize() const {
  CheckDataSet();
  return static_cast<int>(OpenBlob(this, bmRead)->Size());
}

void TBlobField::SaveToStream(TStream* stream) const {
  CheckDataSet();
  auto s = OpenBlob(this, bmRead);
  // An empty blob leaves the target stream untouched.
  if (s->Size() > 0) stream->CopyFrom(s.get(), 0);
}

void TBlobField::LoadFromStream(TStream* stream) {
  CheckDataSet();
  auto s = OpenBlob(this, bmWrite);
  // The source is always rewound, so its whole content is copied whatever its position was.
  stream->SetPosition(0);
  if (stream->Size() > 0) s->CopyFrom(stream, 0);
}

AnsiString TBlobField::GetAsString() const {
  CheckDataSet();
  auto s = OpenBlob(this, bmRead);
  // The blob's size sets the string length, and the bytes are read in one call after rewinding.
  AnsiString out(static_cast<size_t>(s->Size()), '\0');
  s->SetPosition(0);
  if (!out.empty()) s->ReadBuffer(out.data(), static_cast<int>(out.size()));
  return out;
}

void TBlobField::Clear() {
  CheckDataSet();
  // The write stream is freed at once, leaving the blob empty.
  OpenBlob(this, bmWrite);  // opened for writing, a blob starts empty
}

void TBlobField::SetAsStringValue(const AnsiString& v) {
  CheckDataSet();
  auto s = OpenBlob(this, bmWrite);
  // An empty string still opens the stream for writing, so the blob ends up empty rather than
  // unchanged.
  if (!v.empty()) s->WriteBuffer(v.data(), static_cast<int>(v.size()));
}

Variant TBlobField::GetAsVariant() const {
  // Null blobs become a null variant. Any other blob becomes its bytes as a string.
  if (IsNull()) return Variant::Null();
  return Variant(GetAsString());
}

void TBlobField::SetVarValue(const Variant& v) { SetAsString(VarToStr(v)); }

// A blob's text is always the class description, never its content.
void TBlobField::GetText(AnsiString& text, bool) const { text = ClassDesc(); }

void TBlobField::AssignTo(TPersistent* dest) {
  // A string list receives the blob's content as its text. Other targets go to the base class.
  if (auto* strings = dynamic_cast<TStrings*>(dest)) {
    strings->SetText(GetAsString());
    return;
  }
  TField::AssignTo(dest);
}

// ---------------------------------------------------------------------------
// TFields

TFields::~TFields() { Clear(); }

// Raises SFieldIndexError for this list's dataset.
void TFields::IndexError() const { DatabaseError(SFieldIndexError, dataSet_); }

TField* TFields::FindField(const AnsiString& fieldName) const {
  // Lengths first: the case-insensitive comparison is the expensive part,
  // and FieldByName runs in every per-row loop over the pay items.
  for (TField* f : list_)
    if (f->FieldName().size() == fieldName.size() && AnsiSameText(f->FieldName(), fieldName))
      return f;
  return nullptr;
}

TField* TFields::FieldByName(const AnsiString& fieldName) const {
  TField* f = FindField(fieldName);
  if (f == nullptr) DatabaseErrorFmt(SFieldNotFound, {fieldName}, dataSet_);
  return f;
}

TField* TFields::FieldByNumber(int fieldNo) const {
  // Returns the first field with that number, or nullptr. Unlike FieldByName, it does not raise an
  // error.
  for (TField* f : list_)
    if (f->FieldNo() == fieldNo) return f;
  return nullptr;
}

int TFields::IndexOf(const TField* field) const {
  auto it = std::find(list_.begin(), list_.end(), field);
  // Returns -1 for a field not in the list.
  return it == list_.end() ? -1 : static_cast<int>(it - list_.begin());
}

void TFields::CheckFieldNames(const AnsiString& fieldNames) const {
  // Raises SFieldNotFound at the first name in the ';'-separated list that has no field.
  for (const AnsiString& n : SplitFieldNames(fieldNames)) FieldByName(n);
}

void TFields::GetFieldNames(std::vector<AnsiString>& names) const {
  // Appends to names without clearing what is already there.
  for (TField* f : list_) names.push_back(f->FieldName());
}

void TFields::Clear() {
  while (!list_.empty()) delete list_.back();  // each removes itself
}

void TFields::Add(TField* field) {
  list_.push_back(field);
  // The field now points at this list's dataset. TField::JoinDataSet relies on this, since it
  // never sets dataSet_ itself.
  field->dataSet_ = dataSet_;
}

void TFields::Remove(TField* field) {
  // From the back: Clear drops the last field first.
  auto it = std::find(list_.rbegin(), list_.rend(), field);
  if (it != list_.rend()) list_.erase(std::next(it).base());
  // dataSet_ is cleared even when the field was not in the list.
  field->dataSet_ = nullptr;
}

void TFields::SetFieldIndex(TField* field, int index) {
  int cur = IndexOf(field);
  if (cur < 0) return;
  // Out-of-range targets are clamped. With 4 fields, an index of 10 becomes 3, so the field moves
  // to the end.
  index = std::clamp(index, 0, Count() - 1);
  if (index == cur) return;
  list_.erase(list_.begin() + cur);
  list_.insert(list_.begin() + index, field);
  // Listeners are told only when the field actually moves.
  if (dataSet_ != nullptr) dataSet_->DataEvent(deLayoutChange, 0);
}

TField* CreateFieldOfType(TFieldType type, TComponent* owner) {
  // Unknown types return nullptr. Callers must check for it.
  switch (type) {
    case ftString: return new TStringField(owner);
    case ftSmallint: return new TSmallintField(owner);
    case ftInteger: return new TIntegerField(owner);
    case ftWord: return new TWordField(owner);
    case ftBoolean: return new TBooleanField(owner);
    case ftFloat: return new TFloatField(owner);
    case ftCurrency: return new TCurrencyField(owner);
    case ftDate: return new TDateField(owner);
    case ftTime: return new TTimeField(owner);
    case ftDateTime: return new TDateTimeField(owner);
    case ftAutoInc: return new TAutoIncField(owner);
    case ftBlob: return new TBlobField(owner);
    case ftMemo: return new TMemoField(owner);
    case ftGraphic: return new TGraphicField(owner);
    case ftFmtMemo: {
      auto* f = new TBlobField(owner);
      // Formatted memos have no class of their own: a plain blob field gets the type set
      // afterwards.
      f->SetFieldType(ftFmtMemo);
      return f;
    }
    default: return nullptr;
  }
}

std::vector<AnsiString> SplitFieldNames(const AnsiString& fieldNames) {
  std::vector<AnsiString> out;
  size_t start = 0;
  // The <= test still reads the part after the last ';'. For an empty string, the single empty
  // part is dropped.
  while (start <= fieldNames.size()) {
    size_t semi = fieldNames.find(';', start);
    if (semi == std::string::npos) semi = fieldNames.size();
    // Each part is trimmed and empty parts are skipped, so "A; B;;C;" gives A, B and C.
    AnsiString name = AnsiString(fieldNames.substr(start, semi - start)).Trim();
    if (!name.empty()) out.push_back(name);
    start = semi + 1;
  }
  return out;
}
