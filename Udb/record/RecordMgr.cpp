// TRecordMgr (see RecordMgr.h).
#include "Udb/record/RecordMgr.h"

#include <bit>
#include <cstring>

#include "Udb/record/BlobInterface.h"
#include "Udb/record/BlobMgr.h"
#include "Udb/DBLogger.h"
#include "Udb/record/IOInterface.h"
#include "Udb/record/InternalFields.h"
#include "Udb/UdbErrors.h"
#include "platform/core/NumFormat.h"

using udbfmt::GetU32;
using udbfmt::PutU32;

TRecordMgr::TRecordMgr()
    : fields_(std::make_unique<TInternalFields>()), list_(fields_.get()), blobs_(std::make_unique<TBlobMgr>()) {}

TRecordMgr::~TRecordMgr() = default;

TInternalFields& TRecordMgr::Fields() {
  if (shared_) {
    fields_->AssignWhole(*shared_);
    shared_.reset();
    list_ = fields_.get();
  }
  return *fields_;
}

void TRecordMgr::ShareFields(std::shared_ptr<TInternalFields> fields) {
  PAYROLL_ASSERT(fields != nullptr, "No field list to share");
  fields_->Clear();
  shared_ = std::move(fields);
  list_ = shared_.get();
}

void TRecordMgr::SetRecordSize(int size) {
  PAYROLL_ASSERT(last_.empty(), "Setting record size when buffers set");
  recordSize_ = size;
}

void TRecordMgr::Open(TBaseIOInterface* io) {
  if (recordSize_ <= 0) UdbDatabaseError(udberr::kNotInitialized, "TRecordMgr.Open");
  last_.assign(static_cast<size_t>(recordSize_), 0);
  io_ = io;
  if (shared_ != nullptr && shared_ == checksFrom_ && recordSize_ == checksSize_) {
    checkedFieldCount_ = list_->Count();
  } else {
    if (!list_->IndexStands(recordSize_)) {
      TInternalFields& own = Fields();
      own.BuildFieldIndex();
      own.SetRecordSize(recordSize_);
    }
    BuildLayoutChecks();
    checksFrom_ = shared_;
    checksSize_ = recordSize_;
  }
  blobs_->Clear();
  for (int i = 0; i < list_->Count(); ++i) {
    if (!list_->Items(i)->IsBlob()) continue;
    TBlob* blob = blobs_->Add();
    blob->SetFieldIndex(list_->Items(i)->FieldIndex());
    blob->SetState(bsNotLoaded);
  }
}

void TRecordMgr::Close() {
  shared_.reset();
  list_ = fields_.get();
  fields_->Clear();
  // Checks built from a shared list stay for the next Open of that list;
  // checkedFieldCount_ has every other use build them again.
  if (checksFrom_ == nullptr) {
    nullFlags_.clear();
    sizeChecks_.clear();
  }
  checkedFieldCount_ = -1;
  blobs_->Clear();
  last_.clear();
  last_.shrink_to_fit();
  io_ = nullptr;
}

void TRecordMgr::CheckOpen(const char* location) const {
  if (last_.empty() || io_ == nullptr) UdbDatabaseError(udberr::kNotInitialized, location);
}

TUdbAddr TRecordMgr::AppendRecord(const std::uint8_t* buffer) {
  CheckOpen("TRecordMgr.AppendRecord");
  TUdbAddr address = io_->AllocateNewAddress(recordSize_, buffer);
  std::memcpy(last_.data(), buffer, last_.size());
  return address;
}

void TRecordMgr::BuildLayoutChecks() {
  checksFrom_.reset();
  nullFlags_.clear();
  sizeChecks_.clear();
  nullFlags_.reserve(static_cast<size_t>(list_->Count()));
  sizeChecks_.reserve(static_cast<size_t>(list_->Count()));
  for (int i = 0; i < list_->Count(); ++i) {
    const TInternalFieldItem* f = list_->Items(i);
    nullFlags_.push_back(f->NullFlagOffset());
    if (f->DataType() == ftString) sizeChecks_.push_back({f->SizeMarkerOffset(), f->UserFieldSize()});
  }
  flagRunStart_ = nullFlags_.empty() ? -1 : nullFlags_.front();
  flagRunLength_ = static_cast<int>(nullFlags_.size());
  for (size_t i = 0; i < nullFlags_.size() && flagRunStart_ >= 0; ++i)
    if (nullFlags_[i] != flagRunStart_ + static_cast<int>(i) || nullFlags_[i] >= recordSize_) flagRunStart_ = -1;
  checkedFieldCount_ = list_->Count();
}

namespace {
std::uint64_t LoadWord(const std::uint8_t* at) {
  std::uint64_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}
// A stored 16-bit length (little-endian) as one load where the machine is.
int LoadLength(const std::uint8_t* at) {
  if constexpr (std::endian::native == std::endian::little) {
    std::uint16_t length;
    std::memcpy(&length, at, sizeof length);
    return length;
  } else {
    return udbfmt::GetU16(at);
  }
}
}  // namespace

TRecordMgr::TLayoutPlan TRecordMgr::LayoutPlan() const {
  return {flagRunStart_ >= 0 && flagRunLength_ >= 8 ? flagRunStart_ : -1, flagRunLength_, nullFlags_.data(),
          nullFlags_.size(), sizeChecks_.data(), sizeChecks_.size()};
}

// Inlined into the loops that run it per record.
[[gnu::always_inline]] inline bool TRecordMgr::Passes(const TLayoutPlan& plan, const std::uint8_t* record) {
  // A flag is 0 or 1, so all of them are exactly when no byte of their OR
  // has a bit above the lowest.  Flags side by side (as every table's
  // layout puts them) are taken eight at a time, the run's last eight as
  // one more word over the bytes before it: a flag taken twice changes
  // nothing, and no flag is taken a byte at a time.
  std::uint64_t high = 0;
  if (plan.flagRunStart >= 0) {
    const std::uint8_t* at = record + plan.flagRunStart;
    const std::uint8_t* const last = at + plan.flagRunLength - 8;
    for (; at < last; at += 8) high |= LoadWord(at);
    high |= LoadWord(last);
  } else {
    for (size_t i = 0; i < plan.flagCount; ++i) high |= record[plan.flags[i]];
  }
  // A text's stored length passes when its room less it is not below 0:
  // the sign bit of the OR of those differences (16-bit lengths, so no
  // difference overflows) is set exactly when one length is too long.
  int room = 0;
  for (size_t i = 0; i < plan.checkCount; ++i)
    room |= plan.checks[i].maxLength - LoadLength(record + plan.checks[i].sizeMarker);
  return (high & 0xFEFEFEFEFEFEFEFEull) == 0 && room >= 0;
}

bool TRecordMgr::PassesLayoutChecks(const std::uint8_t* record) const { return Passes(LayoutPlan(), record); }

void TRecordMgr::ReadChecked(TUdbAddr address, std::uint8_t* buffer, const char* location) {
  scratch_.resize(static_cast<size_t>(recordSize_));
  io_->ReadBlock(address, recordSize_, scratch_.data());
  if (udbrec::IsLiveRecordOf(scratch_.data(), io_->OwnerValue())) {
    if (checkedFieldCount_ != list_->Count()) BuildLayoutChecks();
    // A record that fails goes through the full check for its message.
    if (!PassesLayoutChecks(scratch_.data())) list_->CheckRecord(scratch_.data(), location);
  }
  std::memcpy(buffer, scratch_.data(), scratch_.size());
}

void TRecordMgr::ReadRecord(TUdbAddr address, std::uint8_t* buffer, bool keep) {
  const char* loc = "TRecordMgr.ReadRecord";
  CheckOpen(loc);
  ReadChecked(address, buffer, loc);
  if (keep) {
    std::memcpy(last_.data(), buffer, last_.size());
    blobs_->MarkAllNotLoaded();
  }
}

void TRecordMgr::KeepAsLast(const std::uint8_t* buffer) {
  CheckOpen("TRecordMgr.ReadRecord");
  std::memcpy(last_.data(), buffer, last_.size());
  blobs_->MarkAllNotLoaded();
}

void TRecordMgr::CheckRecordRead(const std::uint8_t* record) {
  if (!udbrec::IsLiveRecordOf(record, io_->OwnerValue())) return;
  if (checkedFieldCount_ != list_->Count()) BuildLayoutChecks();
  if (!PassesLayoutChecks(record)) list_->CheckRecord(record, "TRecordMgr.ReadRecord");
}

void TRecordMgr::ReadRecords(const TUdbAddr* addresses, int count, std::uint8_t* const* buffers) {
  const char* loc = "TRecordMgr.ReadRecord";
  CheckOpen(loc);
  if (count <= 0) return;
  io_->ReadBlocks(addresses, count, recordSize_, buffers);
  // CheckRecordRead for each, the field list's count looked at once: the
  // list cannot change during the read.
  // The checks are taken in hand once: the records' bytes, written here,
  // may not be assumed apart from the manager's own members.
  if (checkedFieldCount_ != list_->Count()) BuildLayoutChecks();
  const std::uint32_t owner = io_->OwnerValue();
  const TLayoutPlan plan = LayoutPlan();
  for (int k = 0; k < count; ++k) {
    const std::uint8_t* record = buffers[k];
    if (udbrec::IsLiveRecordOf(record, owner) && !Passes(plan, record)) list_->CheckRecord(record, loc);
  }
}

void TRecordMgr::WriteRecord(TUdbAddr address, const std::uint8_t* buffer) {
  CheckOpen("TRecordMgr.WriteRecord");
  io_->WriteBlock(address, recordSize_, buffer);
  std::memcpy(last_.data(), buffer, last_.size());
}

void TRecordMgr::DeleteRecord(TUdbAddr address) {
  CheckOpen("TRecordMgr.DeleteRecord");
  io_->ReleaseBlock(address, recordSize_);
  blobs_->MarkAllNotLoaded();
}

void TRecordMgr::GetLastRecord(std::uint8_t* buffer) const { std::memcpy(buffer, last_.data(), last_.size()); }

// --- blob fields ------------------------------------------------------------------

TInternalFieldItem* TRecordMgr::BlobField(int fieldIndex, const char* location) const {
  if (fieldIndex < 0 || fieldIndex >= list_->Count())
    UdbDatabaseError(udberr::kInternal, location, "Blob field can not be found " + IntToStr(fieldIndex));
  TInternalFieldItem* field = list_->GetField(fieldIndex);
  if (!field->IsBlob()) UdbDatabaseError(udberr::kInternal, location, "Unable to use this method to access non-blob fields");
  if (blobs_->FindByField(fieldIndex) == nullptr)
    UdbDatabaseError(udberr::kInternal, location, "Blob field can not be found " + IntToStr(fieldIndex));
  return field;
}

bool TRecordMgr::ReadBlobField(const std::uint8_t* record, int fieldIndex, TStream* out) {
  const char* loc = "TRecordMgr.ReadBlobField";
  TInternalFieldItem* field = BlobField(fieldIndex, loc);
  TBlob* blob = blobs_->FindByField(fieldIndex);
  if (blob->State() == bsModified) {
    if (blob->Stream().Size() == 0) return false;
    out->WriteBuffer(blob->Stream().Memory(), static_cast<int>(blob->Stream().Size()));
    return true;
  }
  if (record[field->NullFlagOffset()] == 0) return false;
  const TUdbAddr address = GetU32(record + field->DataOffset());
  const std::uint32_t length = GetU32(record + field->DataOffset() + 4);
  if (address == 0) UdbDatabaseError(udberr::kCorrupt, loc, "GetFieldStream. Blob address = 0");
  if (blobIO_ == nullptr) UdbDatabaseError(udberr::kNotInitialized, loc);
  TMemoryStream data;
  blobIO_->ReadBlob(address, &data);
  if (static_cast<std::uint32_t>(data.Size()) != length)
    UdbDatabaseError(udberr::kCorrupt, loc, "Blob length does not match its reference: " + field->FieldName());
  if (length > 0) out->WriteBuffer(data.Memory(), static_cast<int>(length));
  return true;
}

void TRecordMgr::SetBlobField(const std::uint8_t* record, int fieldIndex, TStream* in) {
  TInternalFieldItem* field = BlobField(fieldIndex, "TRecordMgr.SetBlobField");
  TBlob* blob = blobs_->FindByField(fieldIndex);
  const std::int64_t size = in ? in->Size() : 0;
  if (size > 0) {
    blob->Stream().Clear();
    in->SetPosition(0);
    blob->Stream().CopyFrom(in, size);
    blob->SetState(bsModified);
    return;
  }
  const bool referenced = record[field->NullFlagOffset()] != 0 && GetU32(record + field->DataOffset()) != 0;
  blob->Stream().Clear();
  blob->SetState(referenced ? bsModified : bsNotLoaded);
}

TUdbAddr TRecordMgr::PostRecord(TUdbAddr address, std::uint8_t* record) {
  const char* loc = "TRecordMgr.PostRecord";
  CheckOpen(loc);
  std::vector<TUdbAddr> written, replaced;
  std::vector<std::uint8_t> original(record, record + recordSize_);
  try {
    for (int i = 0; i < blobs_->Count(); ++i) {
      TBlob* blob = blobs_->Items(i);
      if (blob->State() != bsModified) continue;
      if (blobIO_ == nullptr) UdbDatabaseError(udberr::kNotInitialized, loc);
      TInternalFieldItem* field = list_->GetField(blob->FieldIndex());
      std::uint8_t* ref = record + field->DataOffset();
      const TUdbAddr old = record[field->NullFlagOffset()] ? GetU32(ref) : 0;
      TUdbAddr fresh = 0;
      const auto size = static_cast<std::uint32_t>(blob->Stream().Size());
      if (size > 0) {
        fresh = blobIO_->WriteStream(&blob->Stream());
        written.push_back(fresh);
      }
      PutU32(ref, fresh);
      PutU32(ref + 4, size);
      record[field->NullFlagOffset()] = fresh != 0 ? 1 : 0;
      if (old != 0) replaced.push_back(old);
    }
    if (address == 0)
      address = AppendRecord(record);
    else
      WriteRecord(address, record);
  } catch (...) {
    std::memcpy(record, original.data(), original.size());
    for (TUdbAddr a : written) {
      try {
        blobIO_->DeleteBlob(a);
      } catch (...) {
        break;
      }
    }
    throw;
  }
  blobs_->MarkAllNotLoaded();
  // The record is written: the post has succeeded.  The old chains are
  // referenced by nothing now, so a failure to free them leaks blocks and
  // is logged, never reported as a failed post.
  for (TUdbAddr a : replaced) {
    try {
      blobIO_->DeleteBlob(a);
    } catch (const std::exception& e) {
      UdbLogger().Log("TRecordMgr", AnsiString("Replaced blob not freed: ") + e.what());
    }
  }
  return address;
}

void TRecordMgr::DeleteRecordAndBlobs(TUdbAddr address, bool passOnFileFailure) {
  const char* loc = "TRecordMgr.DeleteRecordAndBlobs";
  CheckOpen(loc);
  // The record is read for its blob chains only: a table without blob
  // fields (one blob per blob field, set up at open) frees the block alone.
  if (blobs_->Count() == 0) {
    DeleteRecord(address);
    return;
  }
  std::vector<std::uint8_t> record(static_cast<size_t>(recordSize_));
  ReadChecked(address, record.data(), loc);
  std::vector<TUdbAddr> chains;
  for (int i = 0; i < list_->Count(); ++i) {
    TInternalFieldItem* f = list_->Items(i);
    if (!f->IsBlob() || record[f->NullFlagOffset()] == 0) continue;
    if (TUdbAddr a = GetU32(record.data() + f->DataOffset())) chains.push_back(a);
  }
  // Check every chain before anything is released.
  if (!chains.empty()) {
    if (blobIO_ == nullptr) UdbDatabaseError(udberr::kNotInitialized, loc);
    for (TUdbAddr a : chains) blobIO_->ChainOf(a);
  }
  DeleteRecord(address);
  // The record is gone, so is the delete's outcome: unreferenced chains
  // that cannot be freed only leak.
  for (TUdbAddr a : chains) {
    try {
      blobIO_->DeleteBlob(a);
    } catch (const EUdbDatabaseError& e) {
      if (passOnFileFailure && udberr::IsFileFailure(e.ErrorCode())) throw;
      UdbLogger().Log("TRecordMgr", AnsiString("Deleted record's blob not freed: ") + e.what());
    } catch (const std::exception& e) {
      UdbLogger().Log("TRecordMgr", AnsiString("Deleted record's blob not freed: ") + e.what());
    }
  }
}
