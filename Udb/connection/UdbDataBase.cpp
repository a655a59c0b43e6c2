// TUdbDataBase (see UdbDataBase.h).
#include "Udb/UdbDataBase.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <new>
#include <set>

#include "Udb/cipher/Crc32.h"
#include "Udb/DBLogger.h"
#include "Udb/RestructureDefs.h"
#include "Udb/connection/SecurityManager.h"
#include "Udb/UdbDataSet.h"
#include "Udb/UdbErrors.h"
#include "Udb/catalog/TableDefMgr.h"
#include "Udb/disk/DiskMgr.h"
#include "Udb/record/DiskIOInterface.h"
#include "Udb/page/UdbFileIO.h"
#include "Udb/connection/UdbRowAccess.h"
#include "Udb/cursor/UdbTableCursor.h"
#include "platform/core/AnsiText.h"
#include "platform/core/CodePage.h"
#include "platform/core/ScopeGuards.h"
#include "platform/core/Streams.h"
#include "platform/core/Strings.h"
#include "platform/core/SysInfo.h"
#include "platform/core/TextForm.h"
#include "platform/data/FieldDefs.h"

using namespace udbdb;

namespace {

constexpr const char* kRangeText = "%s is not a valid value (min. length %d, max. length %d)";
constexpr const char* kNoPrivilegeText = "You do not have the privilege/s required to perform this function";
constexpr int kOpenReadOnly = 0, kOpenReadWrite = 2, kShareExclusive = 16, kShareDenyNone = 64;

void PutU32(THeader& h, int offset, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) h[static_cast<size_t>(offset + i)] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint32_t GetU32(const THeader& h, int offset) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | h[static_cast<size_t>(offset + i)];
  return v;
}

AnsiString OSDescription() { return "Linux"; }

bool IsSystemName(const AnsiString& name) { return !name.empty() && name[0] == '$'; }

TUdbLoginDialog& LoginDialogSlot() {
  static TUdbLoginDialog dialog;
  return dialog;
}

// Releases the header lock at scope end when this scope took it.
class THeaderScope {
 public:
  explicit THeaderScope(TUdbDataBase& db) : db_(db), took_(!db.HeaderLocked()) {
    if (took_) db_.LockHeader(true);
  }
  ~THeaderScope() {
    if (took_) {
      try {
        db_.LockHeader(false);
      } catch (...) {
      }
    }
  }
  THeaderScope(const THeaderScope&) = delete;
  THeaderScope& operator=(const THeaderScope&) = delete;

 private:
  TUdbDataBase& db_;
  bool took_;
};

}  // namespace

class TUdbDataBase::TEngineAccess {
 public:
  explicit TEngineAccess(TUdbDataBase& db) : db_(db) { ++db_.engineAccess_; }
  ~TEngineAccess() { --db_.engineAccess_; }
  TEngineAccess(const TEngineAccess&) = delete;
  TEngineAccess& operator=(const TEngineAccess&) = delete;

 private:
  TUdbDataBase& db_;
};

// ============================================================================
// the database header
// ============================================================================

std::uint32_t udbdb::HeaderChecksum(const THeader& header) {
  std::array<std::uint8_t, 256 + kHeaderSize> buf{};
  for (int i = 0; i < 256; ++i) buf[static_cast<size_t>(i)] = static_cast<std::uint8_t>(i);
  std::memcpy(buf.data() + 256, header.data(), header.size());
  std::memset(buf.data() + 256 + kHdrChecksum, 0, 4);
  return Crc32(buf.data(), buf.size());
}

void udbdb::PutText(THeader& header, int offset, int chars, const AnsiString& text) {
  std::u16string wide = AnsiToUtf16(text);
  if (static_cast<int>(wide.size()) > chars - 1) wide.resize(static_cast<size_t>(chars - 1));
  for (int i = 0; i < chars; ++i) {
    const char16_t c = i < static_cast<int>(wide.size()) ? wide[static_cast<size_t>(i)] : 0;
    header[static_cast<size_t>(offset + 2 * i)] = static_cast<std::uint8_t>(c & 0xFF);
    header[static_cast<size_t>(offset + 2 * i + 1)] = static_cast<std::uint8_t>(c >> 8);
  }
}

AnsiString udbdb::GetText(const THeader& header, int offset, int chars) {
  std::u16string wide;
  for (int i = 0; i < chars; ++i) {
    const char16_t c = static_cast<char16_t>(header[static_cast<size_t>(offset + 2 * i)] |
                                             (header[static_cast<size_t>(offset + 2 * i + 1)] << 8));
    if (c == 0) break;
    wide.push_back(c);
  }
  return Utf16ToAnsi(wide);
}

std::array<int, 3> udbdb::ParseVersion(const AnsiString& text) {
  std::array<int, 3> out{};
  size_t start = 0;
  for (int part = 0; part < 3; ++part) {
    const size_t dot = text.find('.', start);
    const std::string piece = text.substr(start, dot == AnsiString::npos ? AnsiString::npos : dot - start);
    bool digits = !piece.empty() && piece.size() < 9;
    for (char c : piece) digits = digits && c >= '0' && c <= '9';
    out[static_cast<size_t>(part)] = digits ? std::stoi(piece) : 0;
    if (dot == AnsiString::npos) break;
    start = dot + 1;
  }
  return out;
}

THeader udbdb::DefaultHeader(const AnsiString& databaseName) {
  THeader h{};
  h[kHdrMagic] = 1;
  PutText(h, kHdrName, kNameChars, databaseName);
  PutText(h, kHdrOS, kNameChars, OSDescription());
  const double now = Now();
  std::memcpy(h.data() + kHdrCreated, &now, sizeof now);
  PutText(h, kHdrUser, kNameChars, GetUserName());
  PutText(h, kHdrVersion, kVersionChars, kEngineVersion);
  return h;
}

void SetUdbLoginDialog(TUdbLoginDialog dialog) { LoginDialogSlot() = std::move(dialog); }
const TUdbLoginDialog& UdbLoginDialog() { return LoginDialogSlot(); }

// ============================================================================
// lifecycle and properties
// ============================================================================

TUdbDataBase::TUdbDataBase(TComponent* owner)
    : TComponent(owner),
      privileges_(std::make_unique<TPrivileges>()),
      security_(std::make_unique<TSecurityManager>()),
      memMgr_(std::make_unique<TMemoryTableDefMgr>()) {
  header_ = DefaultHeader(name_);
}

TUdbDataBase::~TUdbDataBase() {
  try {
    SetConnected(false);
  } catch (...) {
  }
  DropStatementTables();
  for (TUdbDataSet* ds : std::vector<TUdbDataSet*>(clients_)) ds->SetDataBase(nullptr);
}

void TUdbDataBase::KeepStatementTable(std::unique_ptr<TUdbDataSet> table) {
  if (table == nullptr || !connected_ || table->Active() || table->CursorOpen() || table->DataBase() != this) return;
  if (statementTables_.size() >= kKeptStatementTables) statementTables_.erase(statementTables_.begin());
  statementTables_.push_back(std::move(table));
}

std::unique_ptr<TUdbDataSet> TUdbDataBase::TakeStatementTable(const AnsiString& tableName) {
  for (auto it = statementTables_.begin(); it != statementTables_.end(); ++it) {
    if ((*it)->TableName() != tableName) continue;
    std::unique_ptr<TUdbDataSet> table = std::move(*it);
    statementTables_.erase(it);
    return table;
  }
  return nullptr;
}

void TUdbDataBase::DropStatementTables() {
  // Each goes from the list before its destructor unregisters it.
  std::vector<std::unique_ptr<TUdbDataSet>> dropped;
  dropped.swap(statementTables_);
  dropped.clear();
}

TUdbFileSystem& TUdbDataBase::Fs() const { return fs_ ? *fs_ : PosixFileSystem(); }

bool TUdbDataBase::IsMemory() const { return name_ == kMemoryName; }

void TUdbDataBase::CheckConnected(bool allowMemory) const {
  if (!connected_) UdbDatabaseError(udberr::kNotConnected, "TUdbDataBase.CheckConnected");
  if (IsMemory() && !allowMemory) UdbDatabaseError(udberr::kNotForMemory, "TUdbDataBase.CheckConnected");
}

void TUdbDataBase::CheckNotConnected() const {
  if (connected_) UdbDatabaseError(udberr::kConnected, "TUdbDataBase.CheckNotConnected");
}

void TUdbDataBase::CheckExclusive() const {
  if (!exclusive_) UdbDatabaseError(udberr::kNotExclusive, "TUdbDataBase.CheckExclusive");
}

void TUdbDataBase::CheckMinorVersion(int required) const {
  if (required > MinorVersion())
    UdbDatabaseError(udberr::kHigherLevel, "TUdbDataBase.CheckMinorVersion",
                     "This database version does not support this operation " + IntToStr(required));
}

void TUdbDataBase::SetDataBaseName(const AnsiString& name) {
  CheckNotConnected();
  const auto slash = name.find_last_of("\\/");
  if (slash == AnsiString::npos) {
    name_ = name;
    return;
  }
  SetDirectory(name.substr(0, slash + 1));
  name_ = name.substr(slash + 1);
}

void TUdbDataBase::SetDirectory(const AnsiString& dir) {
  CheckNotConnected();
  directory_ = dir;
  if (!directory_.empty() && directory_.back() != '\\' && directory_.back() != '/') directory_ += '\\';
}

void TUdbDataBase::SetExclusive(bool v) {
  CheckNotConnected();
  exclusive_ = v;
}

void TUdbDataBase::SetReadOnly(bool v) {
  CheckNotConnected();
  readOnly_ = v;
}

void TUdbDataBase::SetDefaultSortOrder(TSortOrder v) {
  CheckNotConnected();
  sortOrder_ = v;
}

void TUdbDataBase::SetEncrypted(bool v) {
  CheckNotConnected();
  encrypted_ = v;
  if (!v) secured_ = false;
}

void TUdbDataBase::SetSecured(bool v) {
  CheckNotConnected();
  secured_ = v;
  if (v) encrypted_ = true;
}

void TUdbDataBase::SetLockRetryMaximum(int n) {
  retryMaximum_ = n;
  if (disk_) disk_->SetLockRetryMaximum(n);
}

void TUdbDataBase::SetFlushPolicy(TUdbFlushPolicy policy) {
  flushPolicy_ = policy;
  if (disk_) disk_->SetFlushPolicy(policy);
}

void TUdbDataBase::SetLockRetryInterval(int ms) {
  retryInterval_ = ms;
  if (disk_) disk_->SetLockRetryInterval(ms);
}

void TUdbDataBase::SetMasterKey(const AnsiString& key) {
  CheckNotConnected();
  if (!key.empty() && (static_cast<int>(key.size()) < kMinMasterKey || static_cast<int>(key.size()) > kMaxMasterKey))
    UdbDatabaseErrorFmt(udberr::kKeyTooLarge, "TUdbDataBase.SetMasterKey", kRangeText, this,
                        {key, kMinMasterKey, kMaxMasterKey});
  masterKey_ = key;
}

PAYROLL_PUBLISH(TUdbDataBase) {
  p.Property("Connected", &TUdbDataBase::Connected, &TUdbDataBase::SetConnected).Default(false);
  p.Property("DataBaseName", &TUdbDataBase::DataBaseName, &TUdbDataBase::SetDataBaseName);
  p.Property("DefaultSortOrder", &TUdbDataBase::DefaultSortOrder, &TUdbDataBase::SetDefaultSortOrder)
      .Default(soANSI);
  p.Property("Directory", &TUdbDataBase::Directory, &TUdbDataBase::SetDirectory);
  p.Property("Exclusive", &TUdbDataBase::Exclusive, &TUdbDataBase::SetExclusive).Default(false);
  p.Property("LockRetryInterval", &TUdbDataBase::LockRetryInterval, &TUdbDataBase::SetLockRetryInterval)
      .Default(200);
  p.Property("LockRetryMaximum", &TUdbDataBase::LockRetryMaximum, &TUdbDataBase::SetLockRetryMaximum)
      .Default(10);
  p.Property("ReadOnly", &TUdbDataBase::ReadOnly, &TUdbDataBase::SetReadOnly).Default(false);
  p.Property("Version", &TUdbDataBase::Version, [](TUdbDataBase&, const AnsiString&) {});
  p.Event("AfterConnect", &TUdbDataBase::AfterConnect);
  p.Event("AfterDisconnect", &TUdbDataBase::AfterDisconnect);
  p.Event("BeforeConnect", &TUdbDataBase::BeforeConnect);
  p.Event("BeforeDisconnect", &TUdbDataBase::BeforeDisconnect);
  p.Event("BeforeLogin", &TUdbDataBase::BeforeLogin);
  p.Event("OnUpdateProgress", &TUdbDataBase::OnUpdateProgress);
}

void TUdbDataBase::Loaded() {
  TComponent::Loaded();
  if (streamedConnected_) {
    streamedConnected_ = false;
    SetConnected(true);
  }
}

void TUdbDataBase::SetConnected(bool v) {
  if (ComponentState().Contains(csReading)) {
    streamedConnected_ = v;
    return;
  }
  if (v == connected_) return;
  if (v) {
    if (BeforeConnect) BeforeConnect(this);
    DoConnect();
    if (AfterConnect) AfterConnect(this);
  } else {
    if (BeforeDisconnect) BeforeDisconnect(this);
    DoDisconnect();
    if (AfterDisconnect) AfterDisconnect(this);
  }
}

// ============================================================================
// connect and disconnect
// ============================================================================

void TUdbDataBase::CreateDiskInterfaces() {
  const char* loc = "TUdbDataBase.InternalCreateDiskInterfaces";
  if (disk_) UdbDatabaseError(udberr::kObjectExists, loc, "TDiskMgr");
  if (systemHdrIO_) UdbDatabaseError(udberr::kObjectExists, loc, "FSystemHdrDiskInterface");
  if (tableHdrIO_) UdbDatabaseError(udberr::kObjectExists, loc, "FTableHdrDiskInterface");
  if (systemMgr_) UdbDatabaseError(udberr::kObjectExists, loc, "FSystemTableMgr");
  if (userMgr_) UdbDatabaseError(udberr::kObjectExists, loc, "FUserTableMgr");
  disk_ = std::make_unique<TDiskMgr>();
  if (fs_) disk_->SetFileSystem(fs_);
  disk_->SetPageSize(udbfmt::kDefaultPageSize);
  auto makeIO = [&](int item) {
    auto io = std::make_unique<TDiskIOInterface>();
    io->SetDiskMgr(disk_.get());
    io->SetBlockSize(udbhdr::kTableHeaderSize);
    io->SetUsage(kUsageTableHeader);
    io->SetMode(kIOModeRaw);
    io->SetGlobalHeaderItem(item);
    return io;
  };
  systemHdrIO_ = makeIO(udbfmt::kItemSystemTableHdrFirstEmpty);
  tableHdrIO_ = makeIO(udbfmt::kItemUserTableHdrFirstEmpty);
  systemMgr_ = std::make_unique<TDiskTableDefMgr>();
  systemMgr_->SetSystem(true);
  systemMgr_->SetHeaderIO(systemHdrIO_.get());
  systemMgr_->SetMapAddress(udbfmt::kDefaultPageSize);
  userMgr_ = std::make_unique<TDiskTableDefMgr>();
  userMgr_->SetHeaderIO(tableHdrIO_.get());
  userMgr_->SetMapAddress(3 * static_cast<TUdbAddr>(udbfmt::kDefaultPageSize));
}

void TUdbDataBase::OpenDiskConnections() {
  const AnsiString file = FileName();
  if (!Fs().Exists(file)) UdbDatabaseError(udberr::kFileNotFound, "TUdbDataBase.InternalOpenDiskConnections", file);
  disk_->SetFileName(file);
  disk_->SetMode((readOnly_ ? kOpenReadOnly : kOpenReadWrite) + (exclusive_ ? kShareExclusive : kShareDenyNone));
  disk_->SetLockRetryMaximum(retryMaximum_);
  disk_->SetLockRetryInterval(retryInterval_);
  disk_->SetFlushPolicy(flushPolicy_);
  disk_->Open();
  systemHdrIO_->Open();
  tableHdrIO_->Open();
  systemMgr_->Open();
  userMgr_->Open();
}

void TUdbDataBase::CloseDiskConnections() {
  systemMgr_.reset();
  systemHdrIO_.reset();
  userMgr_.reset();
  tableHdrIO_.reset();
  if (disk_) disk_->Close();
  disk_.reset();
  ownTransaction_ = false;
}

void TUdbDataBase::ReadHeader() {
  disk_->ReadData(0, kHeaderSize, header_.data(), kIOModeRaw, 0);
  // Nothing of the header is used before its checksum is known good.
  if (HeaderChecksum(header_) != GetU32(header_, kHdrChecksum) || header_[kHdrMagic] != 1)
    UdbDatabaseError(udberr::kCorruptHeader, "TUdbTable.DoConnect", FileName());
  sortOrder_ = static_cast<TSortOrder>(GetU32(header_, kHdrSortOrder) & 0xFF) == soASCII ? soASCII : soANSI;
  const std::uint32_t level = GetU32(header_, kHdrSecurityLevel);
  secured_ = level >= 2;
  encrypted_ = level >= 1;
  const AnsiString versionText = GetText(header_, kHdrVersion, kVersionChars);
  version_ = ParseVersion(versionText);
  if (DiskFormat() > 2)
    UdbDatabaseErrorFmt(udberr::kHigherLevel, "TUdbDataBase.DoConnect", "Current database disk format is %s", this,
                        {versionText});
}

void TUdbDataBase::WriteHeader() {
  PutU32(header_, kHdrChecksum, HeaderChecksum(header_));
  disk_->WriteData(0, kHeaderSize, header_.data(), kIOModeRaw, 0);
}

void TUdbDataBase::Login() {
  int mode = 0;
  if (secured_)
    mode = masterKey_.empty() ? 3 : 2;
  else if (encrypted_ && masterKey_.empty())
    mode = 1;
  if (mode == 0) return;
  AnsiString user, password, key = masterKey_;
  if (BeforeLogin) {
    BeforeLogin(this, user, password, key);
    loginUser_ = user;
    loginPassword_ = password;
  } else if (!UdbLoginDialog() || !UdbLoginDialog()(name_, mode, key, user, password)) {
    UdbDatabaseError(udberr::kBadLogin, "TUdbDataBase.DoConnect");
  }
  loginUser_ = user;
  loginPassword_ = password;
  if (mode != 2) masterKey_ = key;
}

void TUdbDataBase::DoConnect() {
  if (connected_) return;
  const char* loc = "TUdbDataBase.DoConnect";
  if (IsMemory()) {
    memMgr_->Open();
    header_ = DefaultHeader(name_);
    secured_ = false;
    systemRights_ = 0x7FFFFFFF;
    version_ = ParseVersion(kEngineVersion);
    connected_ = true;
    return;
  }
  if (name_.empty()) UdbDatabaseError(udberr::kInvalidDatabaseName, loc, directory_ + name_);
  memMgr_->Open();
  try {
    if (!disk_) CreateDiskInterfaces();
    OpenDiskConnections();
  } catch (...) {
    CloseDiskConnections();
    memMgr_->Clear();
    throw;
  }
  connected_ = true;
  try {
    ReadHeader();
    Login();
    disk_->SetMasterKey(masterKey_);
    if (encrypted_ || secured_) disk_->VerifySecurityHeader();
    // Files written before commits carried the global header could have
    // the head of a table-header list left on a header in use.
    if (!readOnly_)
      for (TDiskIOInterface* io : {systemHdrIO_.get(), tableHdrIO_.get()}) io->DropDamagedHead();
    OpenSystemTables();
    if (secured_) LogonSecured();
  } catch (...) {
    DoDisconnect();
    throw;
  }
  loginPassword_.clear();
}

void TUdbDataBase::LogonSecured() {
  TSecurityManager& sm = *security_;
  bool loggedOn = false;
  if (BeforeLogin) {
    sm.Logon(loginUser_, loginPassword_, name_);
    loggedOn = true;
  } else {
    try {
      loggedOn = sm.Logon(loginUser_, loginPassword_, name_);
    } catch (const EUdbDatabaseError&) {
    }
    // Later attempts ask again; a cancel ends them.
    for (int pass = 1; !loggedOn && UdbLoginDialog(); ++pass) {
      AnsiString key = masterKey_;
      if (pass > 1 && !UdbLoginDialog()(name_, 2, key, loginUser_, loginPassword_)) break;
      try {
        loggedOn = sm.Logon(loginUser_, loginPassword_, name_);
      } catch (const EUdbDatabaseError&) {
      }
    }
  }
  if (!loggedOn) UdbDatabaseError(udberr::kBadLogin, "TUdbDataBase.DoConnect");
  privileges_->Name = sm.GroupName();
  sm.GetPrivileges("", *privileges_);
  systemRights_ = DatabaseRights(privileges_->SystemPrivileges());
}

void TUdbDataBase::DoDisconnect() {
  if (!connected_) return;
  if (headerLocked_) {
    try {
      LockHeader(false);
    } catch (...) {
    }
    headerLocked_ = false;
  }
  for (TUdbDataSet* ds : std::vector<TUdbDataSet*>(clients_)) {
    if (ds == userMaster_.get() || ds == systemMaster_.get() || ds == objectIds_.get() || ds == generators_.get())
      continue;
    try {
      if (ds->Active())
        ds->Close();
      else if (ds->CursorOpen())
        ds->CloseDataSet();
    } catch (...) {
    }
  }
  // After the clients' closes: a statement closed among them gives its
  // tables back meanwhile.
  DropStatementTables();
  CloseSystemTables();
  CloseDiskConnections();
  memMgr_->Clear();
  privileges_->ObjectPrivileges().Clear();
  privileges_->SystemPrivileges().Clear();
  privileges_->Name.clear();
  loginUser_.clear();
  loginPassword_.clear();
  systemRights_ = 0;
  secured_ = false;
  masterKey_.clear();
  header_ = DefaultHeader(name_);
  connected_ = false;
}

// ============================================================================
// system tables
// ============================================================================

void TUdbDataBase::SetMasterTableDef(TTableDef* def, const AnsiString& name, int tableId) const {
  TUdbTableCursor maker;
  maker.SetTableName(name);
  if (encrypted_) maker.SetEncryptionLevel(encStrong);
  TFieldDefs fields(&maker);
  fields.Add("AutoID", ftAutoInc, 0);
  fields.Add("Name", ftString, kMaxTableName);
  fields.Add("TableDef", ftBlob, 0);
  TIndexDefs indexes(&maker);
  TIndexOptions options;
  options << ixPrimary << ixUnique << ixCaseInsensitive;
  indexes.Add("", "Name", options);
  maker.SetTableDef(&fields, &indexes);
  def->Assign(&maker.TableDef());
  def->SetTableName(name);
  def->SetTableID(tableId);
  def->SetInternalTable(true);
  def->SetDefaultBlobSize(1024);
}

std::unique_ptr<TUdbTableCursor> TUdbDataBase::OpenInternal(const AnsiString& name) {
  TEngineAccess engine(*this);
  auto t = std::make_unique<TUdbTableCursor>();
  t->SetDataBase(this);
  t->SetTableName(name);
  t->DataSetOpen();
  return t;
}

void TUdbDataBase::OpenSystemTables() {
  ForgetKeptTableDefs();
  userMaster_ = OpenInternal(kUserMaster);
  if (MinorVersion() > 1) {
    systemMaster_ = OpenInternal(kSystemMaster);
    objectIds_ = OpenInternal(kObjectIdTable);
    generators_ = OpenInternal(kGeneratorTable);
  }
  if (secured_) {
    secGroups_ = OpenInternal(udbsec::kGroups);
    secUsers_ = OpenInternal(udbsec::kUsers);
    secObjPrivs_ = OpenInternal(udbsec::kObjectPrivileges);
    secSysPrivs_ = OpenInternal(udbsec::kSystemPrivileges);
    security_->Open([this](const AnsiString& name, TTableDef* def) { GetTableDef(name, false, def); },
                    secUsers_.get(), objectIds_.get(), secSysPrivs_.get(), secObjPrivs_.get(), secGroups_.get());
  }
}

void TUdbDataBase::CloseSystemTables() {
  security_->Close();
  for (auto* slot : {&secSysPrivs_, &secObjPrivs_, &secUsers_, &secGroups_, &generators_, &objectIds_,
                     &systemMaster_, &userMaster_}) {
    if (!*slot) continue;
    try {
      (*slot)->CloseDataSet();
    } catch (...) {
    }
    (*slot)->SetDataBase(nullptr);
    slot->reset();
  }
  ForgetKeptTableDefs();
}

TUdbTableCursor* TUdbDataBase::MasterFor(const AnsiString& name) const {
  TUdbTableCursor* master = IsSystemName(name) && systemMaster_ ? systemMaster_.get() : userMaster_.get();
  if (master == nullptr) UdbDatabaseError(udberr::kInternal, "TUdbDataBase.MasterFor", "The catalogue is not open");
  return master;
}

TDiskTableDefMgr& TUdbDataBase::ManagerFor(const AnsiString& name) const {
  return IsSystemName(name) ? *systemMgr_ : *userMgr_;
}

bool TUdbDataBase::FindByName(TUdbTableCursor& t, const char* field, const AnsiString& name,
                              const AnsiString& index) {
  return udbrow::Find(t, index, {{field, Variant(name)}});
}

void TUdbDataBase::CreateMasterTables() {
  if (!headerLocked_)
    UdbDatabaseError(udberr::kInternal, "TUdbDataBase.CreateMasterTables",
                     "Database header not locked prior to system change");
  for (const char* name : {kUserMaster, kSystemMaster}) {
    TTableDef def;
    SetMasterTableDef(&def, name, 0);
    systemMgr_->CreateTableDef(name, &def);
  }
}

namespace {

using TColumns = std::vector<std::pair<const char*, std::pair<TFieldType, int>>>;
// Index name, fields, unique (else case-insensitive only).
struct TIndexSpec {
  const char* name;
  const char* fields;
  bool unique;
};
using TIndexes = std::vector<TIndexSpec>;
constexpr const char* kAllFieldPlaceholder = "ALLFIELDS";

void MakeSystemTable(TUdbDataBase& db, const char* name, const TColumns& cols, const TIndexes& idx, bool encipher) {
  TUdbTableCursor t;
  t.SetDataBase(&db);
  t.SetTableName(name);
  if (encipher) t.SetEncryptionLevel(encStrong);
  TFieldDefs fields(&t);
  for (const auto& [field, type] : cols) fields.Add(field, type.first, type.second);
  TIndexDefs indexes(&t);
  for (const TIndexSpec& x : idx) {
    TIndexOptions options;
    options << ixCaseInsensitive;
    if (x.unique) options << ixUnique;
    indexes.Add(x.name, x.fields, options);
  }
  t.SetTableDef(&fields, &indexes);
  // The stored layout names a field "ALL", a word that user tables may
  // not use as a name: it is given its stored name after the checks.
  for (int i = 0; i < t.TableDef().InternalFields()->Count(); ++i)
    if (t.TableDef().InternalFields()->Items(i)->FieldName() == kAllFieldPlaceholder)
      t.TableDef().InternalFields()->Items(i)->SetFieldName("ALL");
  t.TableDef().SetInternalTable(true);
  db.CreateTable(&t.TableDef());
  t.SetDataBase(nullptr);
}

}  // namespace

void TUdbDataBase::CreateSecurityTables() {
  if (!headerLocked_)
    UdbDatabaseError(udberr::kInternal, "TUdbDataBase.CreateSecurityTables",
                     "Database header not locked prior to system change");
  MakeSystemTable(*this, udbsec::kGroups, {{"GroupID", {ftAutoInc, 0}}, {"GroupName", {ftString, 30}}},
                  {{"ixGroupID", "GroupID", true}, {"ixGroupName", "GroupName", true}}, true);
  MakeSystemTable(*this, udbsec::kUsers,
                  {{"UserID", {ftAutoInc, 0}},
                   {"UserName", {ftString, 30}},
                   {"Pwd0", {ftInteger, 0}},
                   {"Pwd1", {ftInteger, 0}},
                   {"Pwd2", {ftInteger, 0}},
                   {"Pwd3", {ftInteger, 0}},
                   {"Pwd4", {ftInteger, 0}},
                   {"GroupID", {ftInteger, 0}},
                   {"DateCreated", {ftDateTime, 0}},
                   {"DateLastModified", {ftDateTime, 0}},
                   {"DateLastPWordChange", {ftDateTime, 0}}},
                  {{"ixUserName", "UserName", true},
                   {"ixGroupUsers", "GroupID;UserName", false},
                   {"ixPasswordAge", "DateLastPWordChange", false}},
                  true);
  MakeSystemTable(*this, udbsec::kObjectPrivileges,
                  {{"GroupID", {ftInteger, 0}},
                   {"ObjectType", {ftInteger, 0}},
                   {"ObjectID", {ftInteger, 0}},
                   {"PrivilegeID", {ftInteger, 0}},
                   {kAllFieldPlaceholder, {ftBoolean, 0}},
                   {"FieldsShort", {ftString, 100}},
                   {"FieldsLong", {ftMemo, 0}},
                   {"GrantOption", {ftBoolean, 0}}},
                  {{"ixGroupPriv", "GroupID;ObjectType;ObjectID;PrivilegeID", true}}, true);
  MakeSystemTable(*this, udbsec::kSystemPrivileges,
                  {{"GroupID", {ftInteger, 0}}, {"PrivilegeID", {ftInteger, 0}}, {"GrantOption", {ftBoolean, 0}}},
                  {{"ixGroupPriv", "GroupID;PrivilegeID", true}}, true);
}

void TUdbDataBase::CreateSystemTables() {
  if (!headerLocked_)
    UdbDatabaseError(udberr::kInternal, "TUdbDataBase.CreateSystemTables",
                     "Database header not locked prior to system change");
  if (MinorVersion() <= 1) return;
  auto make = [&](const char* name, const TColumns& cols, const TIndexes& idx) {
    MakeSystemTable(*this, name, cols, idx, encrypted_);
  };
  make(kObjectIdTable, {{"ObjectID", {ftInteger, 0}}, {"ObjectName", {ftString, 40}}},
       {{"ixObjectID", "ObjectID", true}, {"ixObjectName", "ObjectName", true}});
  make(kGeneratorTable,
       {{"GeneratorName", {ftString, 20}},
        {"GeneratorValue", {ftInteger, 0}},
        {"GeneratorStep", {ftInteger, 0}},
        {"GeneratorResetValue", {ftInteger, 0}}},
       {{"ixGenName", "GeneratorName", true}});
}

// The generators' lock is taken here, outside the cursor's own brackets,
// which then find it held and trust the header they read last.  Not held
// before, another connection may have written the table since then (a
// generator handed out by a commit of its own): the cursor forgets what
// it holds of the table and reads it afresh.
bool TUdbDataBase::LockGenerators(TUdbTableCursor& t) {
  const bool held = TableLockHeld(t.TableDef());
  const bool locked = LockTable(t.TableDef(), kTableWriteLock);
  if (!held) t.ResetIndexCaches();
  return locked;
}

namespace {

// The generators table's write lock for one change of it, given back on
// every way out (a lock already held by a transaction stays held).
class TGeneratorsWriteLock {
 public:
  TGeneratorsWriteLock(TUdbDataBase& db, TUdbTableCursor& t) : db_(db), t_(t), locked_(db.LockGenerators(t)) {}
  ~TGeneratorsWriteLock() {
    if (locked_) db_.UnlockTable(t_.TableDef());
  }
  TGeneratorsWriteLock(const TGeneratorsWriteLock&) = delete;
  TGeneratorsWriteLock& operator=(const TGeneratorsWriteLock&) = delete;

 private:
  TUdbDataBase& db_;
  TUdbTableCursor& t_;
  bool locked_;
};

// A generator's row: its value is the next one handed out, and a reset
// brings it back to the value it was made with.
void AppendGeneratorRow(TUdbTableCursor& t, const AnsiString& name, int value, int step) {
  t.InitRecBuf();
  udbrow::Set(t, "GeneratorName", Variant(name));
  udbrow::Set(t, "GeneratorValue", value);
  udbrow::Set(t, "GeneratorStep", step);
  udbrow::Set(t, "GeneratorResetValue", value);
  t.AddRecord(true);
}

}  // namespace

int TUdbDataBase::InternalGetGenerator(const AnsiString& name, bool createIfMissing) {
  const char* loc = "TUdbDataBase.InternalGetGenerator";
  CheckConnected(false);
  CheckMinorVersion(2);
  TUdbTableCursor& t = *generators_;
  const TGeneratorsWriteLock lock(*this, t);
  int result = 1;
  if (FindByName(t, "GeneratorName", name, "ixGenName")) {
    result = udbrow::Get(t, "GeneratorValue").AsInteger();
    udbrow::Set(t, "GeneratorValue", result + udbrow::Get(t, "GeneratorStep").AsInteger());
    t.RewriteRecord();
  } else if (createIfMissing) {
    // The first value is handed out now; the row keeps the next one.
    AppendGeneratorRow(t, name, 2, 1);
  } else {
    UdbDatabaseError(udberr::kObjectNotFound, loc, name);
  }
  return result;
}

void TUdbDataBase::AddGenerator(const AnsiString& name, int value, int step) {
  CheckConnected(false);
  CheckMinorVersion(2);
  TUdbTableCursor& t = *generators_;
  const TGeneratorsWriteLock lock(*this, t);
  AppendGeneratorRow(t, name, value, step);
}

int TUdbDataBase::ObjectId(const AnsiString& tableName) {
  if (!objectIds_ || AnsiSameText(tableName, "ALL")) return 0;
  if (!FindByName(*objectIds_, "ObjectName", tableName, "ixObjectName")) return 0;
  return udbrow::Get(*objectIds_, "ObjectID").AsInteger();
}

void TUdbDataBase::SetObjectId(const AnsiString& oldName, const AnsiString& newName, int newId) {
  TUdbTableCursor& t = *objectIds_;
  if (FindByName(t, "ObjectName", oldName, "ixObjectName")) {
    udbrow::Set(t, "ObjectName", Variant(newName));
    t.RewriteRecord();
    return;
  }
  t.InitRecBuf();
  udbrow::Set(t, "ObjectID", newId);
  udbrow::Set(t, "ObjectName", Variant(newName));
  t.AddRecord(true);
}

// ============================================================================
// catalogue
// ============================================================================

void TUdbDataBase::CreateDatabase() {
  const char* loc = "TUdbTable.CreateDatabase";
  CheckNotConnected();
  if (name_.empty() || IsMemory()) UdbDatabaseError(udberr::kInvalidDatabaseName, loc, directory_ + name_);
  if (encrypted_ && static_cast<int>(masterKey_.size()) < kMinMasterKey)
    UdbDatabaseErrorFmt(udberr::kBadLogin, loc, kRangeText, this, {masterKey_, kMinMasterKey, kMaxMasterKey});
  {
    TDiskMgr maker;
    if (fs_) maker.SetFileSystem(fs_);
    maker.SetPageSize(udbfmt::kDefaultPageSize);
    maker.SetFileName(FileName());
    maker.CreateNewFile(false);
  }
  header_ = DefaultHeader(name_);
  PutU32(header_, kHdrSortOrder, static_cast<std::uint32_t>(sortOrder_));
  PutU32(header_, kHdrSecurityLevel, secured_ ? 2 : encrypted_ ? 1 : 0);
  version_ = ParseVersion(kEngineVersion);
  connected_ = true;
  TEngineAccess engine(*this);
  {
    TScopeExit disconnect([&] {
      const AnsiString key = masterKey_;
      DoDisconnect();
      masterKey_ = key;
    });
    if (!disk_) CreateDiskInterfaces();
    memMgr_->Open();
    OpenDiskConnections();
    disk_->SetMasterKey(masterKey_);
    LockHeader(true);
    WriteHeader();
    if (encrypted_) disk_->WriteSecurityHeader();
    CreateMasterTables();
    userMaster_ = OpenInternal(kUserMaster);
    systemMaster_ = OpenInternal(kSystemMaster);
    CreateSystemTables();
    if (secured_) CreateSecurityTables();
    LockHeader(false);
  }
}

void TUdbDataBase::InternalCreateTable(TTableDef* def) {
  const AnsiString& name = def->TableName();
  if (name.empty() || static_cast<int>(name.size()) > kMaxTableName)
    UdbDatabaseErrorFmt(udberr::kInvalidTableName, "TUdbDataBase.InternalCreateTable", kRangeText, this,
                        {name, 1, kMaxTableName});
  def->SetVersion(kEngineVersion);
  def->SetOS(OSDescription());
  def->SetCreationDate(Now());
  if (def->CreatedBy().empty()) def->SetCreatedBy(GetUserName());
  def->SetLastModDate(Now());
  if (def->Memory()) {
    memMgr_->CreateTableDef(name, def);
    return;
  }
  InternalUpdateTableDef(name, def, true);
}

void TUdbDataBase::InternalUpdateTableDef(const AnsiString& oldName, TTableDef* def, bool creating) {
  const char* loc = "TUdbDataBase.InternalUpdateTableDef";
  THeaderScope scope(*this);
  const AnsiString newName = def->TableName();
  for (const AnsiString& n : {oldName, newName})
    if (n.empty() || static_cast<int>(n.size()) > kMaxTableName)
      UdbDatabaseErrorFmt(udberr::kInvalidTableName, loc, kRangeText, this, {n, 1, kMaxTableName});
  TUdbTableCursor& master = *MasterFor(newName);
  const bool renamed = !creating && !AnsiSameText(oldName, newName);
  if (renamed && FindByName(master, "Name", newName, AnsiString()))
    UdbDatabaseError(udberr::kTableExists, loc, newName);
  bool found = FindByName(master, "Name", oldName, AnsiString());
  int newId = 0;
  if (creating) {
    if (found) UdbDatabaseError(udberr::kTableExists, loc, newName);
    ManagerFor(newName).CreateTableDef(newName, def);
    if (MinorVersion() >= 2 && objectIds_ && !IsSystemName(newName)) newId = InternalGetGenerator(kObjectIdGenerator, true);
  } else if (!found) {
    UdbDatabaseError(udberr::kNoSuchTable, loc, oldName);
  }
  const AnsiString text = ComponentToObjectText(def);
  if (creating) {
    master.InitRecBuf();
    udbrow::Set(master, "Name", Variant(newName));
    udbrow::SetBlobText(master, "TableDef", text);
    master.AddRecord(true);
  } else {
    udbrow::Set(master, "Name", Variant(newName));
    udbrow::SetBlobText(master, "TableDef", text);
    master.RewriteRecord();
  }
  if (MinorVersion() >= 2 && objectIds_ && !IsSystemName(newName) && (creating || renamed))
    SetObjectId(oldName, newName, newId);
}

void TUdbDataBase::InternalGetTableDef(const AnsiString& name, TTableDef* def) {
  if (name == kUserMaster || name == kSystemMaster) {
    SetMasterTableDef(def, name, name == kUserMaster ? kUserMasterId : kSystemMasterId);
    return;
  }
  ReadTableDefText(*MasterFor(name), name, def);
  if (!def->InternalTable()) def->SetInternalTable(IsSystemName(name));
}

void TUdbDataBase::ReadTableDefText(TUdbTableCursor& master, const AnsiString& name, TTableDef* def) {
  const char* loc = "TUdbDataBase.InternalGetTableDef";
  if (!FindByName(master, "Name", name, AnsiString())) UdbDatabaseError(udberr::kNoSuchTable, loc, name);
  const AnsiString text = udbrow::BlobText(master, "TableDef");
  try {
    ObjectTextToComponent(text, def);
  } catch (const Exception&) {
    UdbDatabaseError(udberr::kInternal, loc, "Internal error - the table definition could not be read");
  }
}

// Reading a definition from its text is most of the cost of opening a
// table, and a query opens its tables at every run.  Each master table's
// definitions are kept with the master's write counter they were read
// under: every change of the catalogue, by this connection or another
// process, writes a master record and so moves that counter, and the
// counter is read before the text (under the master's lock, or alone when
// it is still the one the master's last bracket took up, nothing having
// been committed to the catalogue since), so a kept copy is never older
// than its stamp.  A different counter forgets the
// whole list; so do a rollback (the counter may come back to a value it
// had with other contents) and a new connection.  Kept under the name as
// it was asked for: another spelling reads the text again.
struct TUdbDataBase::TKeptTableDefs {
  struct TList {
    std::uint32_t stamp = 0;
    std::map<AnsiString, std::unique_ptr<TTableDef>> defs;
  };
  TList user, system;
  // The user catalogue's table names, in the order of its walk, with the
  // master's write counter taken up by the bracket the walk ran under
  // (namesStamp 0: none kept).
  std::uint32_t namesStamp = 0;
  std::vector<AnsiString> names;
};

// Every statement checks the names it reads against the catalogue.  The
// list is kept, as the definitions are, with the user master's write
// counter: a table created, renamed or deleted by any connection writes a
// master record and so moves it.  Outside a transaction the counter is
// read alone when it is the one the master's last bracket took up
// (ChangeStampSinceLastLook: a commit ended before is seen, one under way
// as before or after it), so an unchanged catalogue costs one read; a
// changed one is walked under one read bracket, whose counter stamps the
// list.  Inside a transaction the walk runs as it always did, under the
// transaction's locks.
void TUdbDataBase::GetTableNames(TStrings* list, bool memoryTables) {
  CheckConnected(memoryTables);
  if (memoryTables) {
    memMgr_->AddTableNames(list);
    return;
  }
  TUdbTableCursor& t = *userMaster_;
  const bool keep = !InTransaction();
  if (keep) {
    if (!keptDefs_) keptDefs_ = std::make_unique<TKeptTableDefs>();
    const std::uint32_t stamp = t.ChangeStampSinceLastLook();
    if (stamp != 0 && stamp == keptDefs_->namesStamp) {
      for (const AnsiString& name : keptDefs_->names) list->Add(name);
      return;
    }
    keptDefs_->namesStamp = 0;
    keptDefs_->names.clear();
  }
  // One bracket over the whole walk: the names of one committed state.
  const bool began = !t.ReadLocked() && !t.WriteLocked();
  if (began) t.BeginRead();
  TScopeExit end([&t, began] {
    if (began) t.EndAccess();
  });
  std::vector<AnsiString> names;
  std::set<AnsiString> seen;
  for (bool ok = t.GotoFirst(); ok; ok = t.GotoNext()) {
    const Variant name = udbrow::Get(t, "Name");
    // Every table of the catalogue has a name: a row without one is damage.
    if (name.IsNull())
      UdbDatabaseError(udberr::kCorrupt, "TUdbDataBase.GetTableNames", "A catalogue row without a table name", this);
    // Names are unique, so a name met again means the walk came round
    // again over damaged pages: it would go on for ever.
    if (!seen.insert(name.AsString()).second)
      UdbDatabaseError(udberr::kCorrupt, "TUdbDataBase.GetTableNames", "The catalogue lists a table twice", this);
    names.push_back(name.AsString());
  }
  for (const AnsiString& name : names) list->Add(name);
  if (keep && keptDefs_) {
    keptDefs_->names = std::move(names);
    keptDefs_->namesStamp = t.ChangeStamp();  // inside the bracket: its counter, no lock of its own
  }
}

const TTableDef* TUdbDataBase::GetKeptTableDef(const AnsiString& name, TTableDef* def, bool withFields) {
  if (name == kUserMaster || name == kSystemMaster) {
    InternalGetTableDef(name, def);
    return nullptr;
  }
  TUdbTableCursor& master = *MasterFor(name);
  const std::uint32_t stamp = master.ChangeStampSinceLastLook();
  if (!keptDefs_) keptDefs_ = std::make_unique<TKeptTableDefs>();
  TKeptTableDefs::TList& list = &master == systemMaster_.get() ? keptDefs_->system : keptDefs_->user;
  if (list.stamp != stamp || stamp == 0) {
    list.defs.clear();
    list.stamp = stamp;
  }
  // A header never written (counter 0) stamps nothing: read as before.
  if (stamp == 0) {
    InternalGetTableDef(name, def);
    return nullptr;
  }
  auto kept = list.defs.find(name);
  if (kept == list.defs.end()) {
    auto read = std::make_unique<TTableDef>();
    read->SetMemory(def->Memory());
    ReadTableDefText(master, name, read.get());
    kept = list.defs.emplace(name, std::move(read)).first;
  }
  def->AssignStored(*kept->second, withFields);
  if (!def->InternalTable()) def->SetInternalTable(IsSystemName(name));
  return kept->second.get();
}

void TUdbDataBase::ForgetKeptTableDefs() { keptDefs_.reset(); }

void TUdbDataBase::GetTableDef(const AnsiString& name, bool memory, TTableDef* def) {
  CheckConnected(memory);
  if (memory) {
    const int pos = memMgr_->FindByName(name);
    if (pos < 0) UdbDatabaseError(udberr::kNoSuchTable, "TUdbDataBase.GetTableDef", name);
    def->Assign(memMgr_->Items(pos));
    return;
  }
  InternalGetTableDef(name, def);
}

void TUdbDataBase::OpenTableDef(const AnsiString& name, TTableDef* def) {
  CheckConnected(def->Memory());
  if (def->Memory()) {
    if (memMgr_->FindByName(name) < 0) UdbDatabaseError(udberr::kNoSuchTable, "TUdbDataBase.OpenTableDef", name);
    memMgr_->OpenTableDefConnection(name, def);
    return;
  }
  CheckSystemTableAccess(name, "TUdbDataBase.OpenTableDef");
  TDiskTableDefMgr& mgr = ManagerFor(name);
  // While the table is open on this connection, the manager's copy gives
  // every new cursor its fields (OpenTableDefConnection copies them over the
  // caller's, the layout the copy checked when it opened): the kept
  // definition's fields are then not copied first only to be replaced.
  // Without an open copy of this table (by name and id) the caller's fields
  // make the copy, so they are taken from the kept definition as before.
  const TTableDef* kept = GetKeptTableDef(name, def, false);
  if (kept != nullptr) {
    const int pos = mgr.FindByName(name);
    if (pos < 0 || mgr.Items(pos)->TableID() != def->TableID()) def->InternalFields()->Assign(kept->InternalFields());
  }
  if (Guarded(name)) InternalCheckCanOpenDataObject(name);
  mgr.OpenTableDefConnection(name, def);
  InternalSetTablePrivileges(def, !Guarded(name));
}

bool TUdbDataBase::OpenMadeMemoryTableDef(TTableDef* def) {
  CheckConnected(true);
  return memMgr_->OpenMadeTableDefConnection(def);
}

bool TUdbDataBase::Guarded(const AnsiString& name) const { return secured_ && connected_ && !IsSystemName(name); }

void TUdbDataBase::CheckSystemTableAccess(const AnsiString& name, const char* location) const {
  if (!secured_ || !connected_ || !IsSystemName(name) || engineAccess_ > 0) return;
  if (security_->IsAdministrator()) return;
  UdbDatabaseError(udberr::kNoPrivilege, location, kNoPrivilegeText);
}

void TUdbDataBase::InternalCheckCanOpenDataObject(const AnsiString& name) {
  const char* loc = "TUdbDataBase.InternalCheckCanOpenDataObject";
  if (ObjectId(name) == 0) UdbDatabaseError(udberr::kObjectNotFound, loc, name);
  if ((TableRights(privileges_->ObjectPrivileges(), name) & 8) == 0)
    UdbDatabaseError(udberr::kNoPrivilege, loc, kNoPrivilegeText);
}

void TUdbDataBase::InternalSetTablePrivileges(TTableDef* def, bool full) {
  if (full) {
    def->SetAccessMask(kAllRights);
    // Fields that give every right already (as a list shared with the open
    // copy does) are left unwritten: the shared list stays shared.
    const TInternalFields& list = def->FieldList();
    bool all = true;
    for (int i = 0; i < list.Count() && all; ++i) all = list.Items(i)->AccessMask() == static_cast<std::uint32_t>(kAllRights);
    if (all) return;
    TInternalFields& fields = *def->InternalFields();
    for (int i = 0; i < fields.Count(); ++i) fields.Items(i)->SetAccessMask(kAllRights);
    return;
  }
  TInternalFields& fields = *def->InternalFields();
  if (ObjectId(def->TableName()) == 0)
    UdbDatabaseError(udberr::kObjectNotFound, "TUdbDataBase.InternalSetTablePrivileges", def->TableName());
  std::vector<std::pair<int, AnsiString>> limits;
  const int rights = TableRights(privileges_->ObjectPrivileges(), def->TableName(), &limits);
  def->SetAccessMask(static_cast<std::uint32_t>(rights));
  for (int i = 0; i < fields.Count(); ++i) {
    std::uint32_t mask = static_cast<std::uint32_t>(rights);
    for (const auto& [ordinal, list] : limits) {
      TStringList names;
      names.SetCommaText(list);
      if (names.IndexOf(AnsiUpperCase(fields.Items(i)->FieldName())) < 0)
        mask &= ~static_cast<std::uint32_t>(ObjectPrivilegeBit(ordinal));
    }
    fields.Items(i)->SetAccessMask(mask);
  }
}

void TUdbDataBase::QueryPrivilege(const AnsiString& objectName, int accessBit) {
  const char* loc = "TUdbDataBase.QueryPrivilege";
  CheckSystemTableAccess(objectName, loc);
  if (!Guarded(objectName)) return;
  if (!AnsiSameText(objectName, "ALL") && ObjectId(objectName) == 0) UdbDatabaseError(udberr::kObjectNotFound, loc, objectName);
  if ((TableRights(privileges_->ObjectPrivileges(), objectName) & accessBit) == 0)
    UdbDatabaseError(udberr::kNoPrivilege, loc, kNoPrivilegeText);
}

void TUdbDataBase::CloseTableDef(TTableDef* def) {
  if (def->Memory())
    memMgr_->CloseTableDefConnection(def->TableID());
  else if (TDiskTableDefMgr* mgr = IsSystemName(def->TableName()) ? systemMgr_.get() : userMgr_.get())
    mgr->CloseTableDefConnection(def->TableID());
  def->CloseIO();
}

// Catalogue changes run in a TCatalogueChange (UdbTableServices.h); the
// header lock is given back before its Done, so the global header is part
// of the journalled commit.
void TUdbDataBase::CreateTable(TTableDef* def) {
  CheckConnected(def->Memory());
  if (!def->Memory()) CheckSystemTableAccess(def->TableName(), "TUdbDataBase.CreateTable");
  TCatalogueChange change(*this, def->Memory());
  if (def->Memory()) {
    // A memory table (a statement's result among them) is this connection's
    // alone: the file's header is not touched, so it is not locked either -
    // another process's transaction may hold it for minutes.
    InternalCreateTable(def);
  } else {
    THeaderScope scope(*this);
    InternalCreateTable(def);
  }
  change.Done();
}

void TUdbDataBase::StoreTableDef(TTableDef* def, int change) {
  const char* loc = "TUdbDataBase.UpdateTableDef";
  CheckConnected(def->Memory());
  if (def->Memory()) UdbDatabaseError(udberr::kWrongTableType, loc, def->TableName());
  CheckSystemTableAccess(def->TableName(), loc);
  TCatalogueChange catalogueChange(*this, false);
  InternalStoreTableDef(def, change);
  catalogueChange.Done();
}

void TUdbDataBase::InternalStoreTableDef(TTableDef* def, int change) {
  // A definition rebuilt from field and index definitions carries no table
  // id; the stored table keeps its own, or the next open finds no storage.
  if (def->TableID() == 0) {
    TTableDef stored;
    InternalGetTableDef(def->TableName(), &stored);
    def->SetTableID(stored.TableID());
    def->SetOwnerFlag(stored.OwnerFlag());
  }
  if (change != kStoreDefinition) {
    TDiskTableDefMgr& mgr = ManagerFor(def->TableName());
    TTableDef open;
    InternalGetTableDef(def->TableName(), &open);
    mgr.OpenTableDefConnection(def->TableName(), &open);
    TTableDef* copy = mgr.Items(mgr.FindByName(def->TableName()));
    {
      TScopeExit closeDefinition([&] {
        mgr.CloseTableDefConnection(open.TableID());
        open.CloseIO();
      });
      copy->InternalIndexDefs()->Assign(def->InternalIndexDefs());
      copy->KeyFields()->Assign(def->KeyFields());
      TRestructureFieldDefs fields;
      TRestructureIndexDefs indexes;
      fields.SetStatus(change == kStoreRebuild ? rsDataRequirementsChanged : rsUnchanged);
      indexes.SetStatus(rsDataRequirementsChanged);
      TRestructureRequest request;
      request.FieldDefs = &fields;
      request.IndexDefs = &indexes;
      mgr.RestructureTableDef(copy, request);
    }
  }
  def->SetLastModDate(Now());
  InternalUpdateTableDef(def->TableName(), def, false);
}

void TUdbDataBase::RenameTable(const AnsiString& oldName, const AnsiString& newName) {
  const char* loc = "TUdbDataBase.RenameTable";
  CheckConnected(false);
  CheckSystemTableAccess(newName, loc);
  // Renaming changes the object as altering its structure does.
  QueryPrivilege(oldName, static_cast<int>(udbcur::kPrivAlter));
  TCatalogueChange change(*this, false);
  {
    THeaderScope scope(*this);
    TTableDef def;
    InternalGetTableDef(oldName, &def);
    if (userMgr_->ConnectionCount(oldName) > 0)
      UdbDatabaseErrorFmt(udberr::kInvalidTableDelete, loc, "The table %s is in use", this, {oldName});
    def.SetTableName(newName);
    if (def.Encrypted()) def.SetAltName(TTableDef::EncipheredName(newName));
    InternalUpdateTableDef(oldName, &def, false);
    // A copy left from the create under the old name would answer for the
    // table's id when the renamed table is closed.
    ManagerFor(oldName).DropUnconnectedCopy(oldName);
  }
  change.Done();
}

void TUdbDataBase::DeleteTable(const AnsiString& name, bool memory) {
  const char* loc = "TUdbDataBase.DeleteTable";
  CheckConnected(memory);
  if (!memory) {
    CheckExclusive();
    QueryPrivilege(name, 4);
  }
  if (memory) {
    // The manager's own copy names the table and its id: no definition of
    // the caller's is made to drop it (a statement's result goes so).
    if (memMgr_->FindByName(name) < 0) UdbDatabaseError(udberr::kNoSuchTable, "TUdbDataBase.GetTableDef", name);
    if (memMgr_->ConnectionCount(name) > 0)
      UdbDatabaseErrorFmt(udberr::kInvalidTableDelete, loc, "The table %s is in use", this, {name});
    memMgr_->DeleteTableDef(name, nullptr);
    return;
  }
  TTableDef def;
  def.SetMemory(memory);
  GetTableDef(name, memory, &def);
  TCatalogueChange change(*this, false);
  {
    THeaderScope scope(*this);
    TDiskTableDefMgr& mgr = ManagerFor(name);
    if (mgr.ConnectionCount(name) > 0)
      UdbDatabaseErrorFmt(udberr::kInvalidTableDelete, loc, "The table %s is in use", this, {name});
    const int tableId = def.TableID();
    mgr.DeleteTableDef(name, &def);
    disk_->FreeTablePages(static_cast<std::uint16_t>(tableId), 0, false);
    TUdbTableCursor& master = *MasterFor(name);
    if (!FindByName(master, "Name", name, AnsiString()))
      UdbDatabaseError(udberr::kInternal, loc, "Unable to delete internal table definition: " + name);
    master.DeleteRecord(master.RecBuf());
    if (MinorVersion() >= 2 && objectIds_ && FindByName(*objectIds_, "ObjectName", name, "ixObjectName")) {
      const int objectId = udbrow::Get(*objectIds_, "ObjectID").AsInteger();
      objectIds_->DeleteRecord(objectIds_->RecBuf());
      DeletePrivilegeRows(objectId);
    }
  }
  change.Done();
}

// The privilege rows of a deleted table go with it: left behind they would
// name a table that no longer exists (the field rights of such a row refuse
// every logon of the group) and pass to the next table given that id.
void TUdbDataBase::DeletePrivilegeRows(int objectId) {
  if (!secObjPrivs_ || objectId <= 0) return;
  for (bool again = true; again;) {
    again = false;
    for (bool ok = secObjPrivs_->GotoFirst(); ok; ok = secObjPrivs_->GotoNext())
      if (udbrow::Get(*secObjPrivs_, "ObjectID").AsInteger() == objectId) {
        secObjPrivs_->DeleteRecord(secObjPrivs_->RecBuf());
        again = true;
        break;
      }
  }
}

void TUdbDataBase::CopyDatabase(const AnsiString& targetFile, bool overwrite) {
  const char* loc = "TUdbDataBase.CopyDatabase";
  const AnsiString source = FileName();
  TUdbFileSystem& fs = Fs();
  // The same file under another spelling or through a link is still the
  // source: copying onto it would destroy it.
  if (source == targetFile || fs.SameFile(source, targetFile)) UdbDatabaseError(udberr::kFileCopyFailed, loc, targetFile);
  if (!fs.Exists(source)) UdbDatabaseError(udberr::kFileNotFound, loc, source);
  if (fs.Exists(targetFile) && !overwrite) UdbDatabaseError(udberr::kGeneralError, loc, targetFile);
  if (connected_ && !IsMemory()) {
    // A copy made while other connections write would be torn: only the
    // sole user of the file copies it, through its own page file, with
    // the header lock keeping system changes out.
    CheckExclusive();
    THeaderScope scope(*this);
    disk_->CopyDatabaseFile(targetFile);  // replaces the target only once whole
  } else if (!UdbCopyFile(source, targetFile, overwrite, fs)) {
    UdbDatabaseError(udberr::kFileCopyFailed, loc, source);
  }
  if (!fs.Exists(targetFile)) UdbDatabaseError(udberr::kFileCopyFailed, loc, targetFile);
}

int TUdbDataBase::RebuildTable(const AnsiString& tableName, const AnsiString& sourceFile, TUdbDataSet* target) {
  CheckConnected(false);
  CheckExclusive();
  TUdbDataBase source;
  source.SetFileSystem(fs_);
  source.SetDataBaseName(sourceFile);
  source.SetExclusive(true);
  source.SetReadOnly(true);
  if (!masterKey_.empty()) source.SetMasterKey(masterKey_);
  source.SetConnected(true);
  TUdbTableCursor from;
  from.SetDataBase(&source);
  from.SetTableName(tableName);
  from.DataSetOpen();
  int failed = 0;
  if (target != nullptr) {
    failed = from.CopyRawTableData(target);
  } else {
    TUdbTableCursor to;
    to.SetDataBase(this);
    to.SetTableName(tableName);
    to.DataSetOpen();
    to.EmptyTable();
    failed = from.CopyRawTableData(&to);
    to.CloseDataSet();
    to.SetDataBase(nullptr);
  }
  from.CloseDataSet();
  from.SetDataBase(nullptr);
  return failed;
}

// ============================================================================
// clients, locks, transactions
// ============================================================================

void TUdbDataBase::RegisterClient(TUdbDataSet* dataSet) {
  if (std::find(clients_.begin(), clients_.end(), dataSet) == clients_.end()) clients_.push_back(dataSet);
}

void TUdbDataBase::UnRegisterClient(TUdbDataSet* dataSet) {
  if (readHolder_ == dataSet) readHolder_ = nullptr;
  clients_.erase(std::remove(clients_.begin(), clients_.end(), dataSet), clients_.end());
}

// A cursor's read bracket kept open between its calls is ended before
// any other lock of the connection (locking: the table about to be locked,
// null for a transaction): held while this connection waits for another
// lock, it could be the lock a writer waits for while holding that one.
// Not under an access running inside it (it ends with its bracket).
void TUdbDataBase::EndHeldRead(const TTableDef* locking) {
  TUdbDataSet* holder = readHolder_;
  if (holder == nullptr || (locking != nullptr && &holder->TableDef() == locking)) return;
  holder->YieldReadHold();
}

bool TUdbDataBase::LockTable(const TTableDef& def, int kind) {
  if (def.Memory() || !disk_) return false;
  EndHeldRead(&def);
  return disk_->LockTable(def.TableID(), kind) != 0;
}

bool TUdbDataBase::TableLockHeld(const TTableDef& def) const {
  return !def.Memory() && disk_ && disk_->HoldsTableLock(def.TableID());
}

void TUdbDataBase::UnlockTable(const TTableDef& def) {
  if (def.Memory() || !disk_) return;
  disk_->UnlockTable(def.TableID());
}

bool TUdbDataBase::LockRecord(const TTableDef& def, TUdbAddr address) {
  if (def.Memory() || !disk_) return false;
  return disk_->LockRecord(static_cast<int>(address)) != 0;
}

void TUdbDataBase::UnlockRecord(const TTableDef& def, TUdbAddr address) {
  if (def.Memory() || !disk_) return;
  disk_->UnlockRecord(static_cast<int>(address));
}

void TUdbDataBase::LockHeader(bool lock) {
  if (lock != headerLocked_ && disk_) {
    CheckConnected(false);
    if (lock)
      disk_->LockHeaderWrite();
    else
      disk_->UnlockHeader();
  }
  headerLocked_ = lock;
}

bool TUdbDataBase::InTransaction() const { return disk_ && disk_->InTransaction(); }

void TUdbDataBase::StartTransaction() {
  CheckConnected(false);
  EndHeldRead(nullptr);
  disk_->StartTransaction();
  ownTransaction_ = true;
}

// Out of memory part-way, the commit is reported like any failed commit:
// the transaction stays open, to be committed again or rolled back.
void TUdbDataBase::Commit() {
  if (!disk_) return;
  try {
    for (TUdbDataSet* ds : clients_)
      if (ds->KeptBracket()) ds->EndAccess();
    WriteHeldBackHeaders();
    disk_->Commit();
    ownTransaction_ = disk_->InTransaction();
  } catch (const std::bad_alloc&) {
    UdbDatabaseError(udberr::kOutOfMemory, "TUdbDataBase.Commit",
                     "Not enough memory to commit " + disk_->FileName() +
                         ": the transaction is still open; commit again or roll back");
  }
}

void TUdbDataBase::Rollback() {
  if (!disk_) return;
  if (!disk_->InTransaction()) UdbDatabaseError(udberr::kNoTransaction, "TUdbDataBase.Rollback");
  // A pending edit must not be posted by the refresh below, outside the
  // transaction it belonged to.
  for (TUdbDataSet* ds : std::vector<TUdbDataSet*>(clients_))
    if (ds->Active() && (ds->State() == dsEdit || ds->State() == dsInsert)) ds->Cancel();
  try {
    disk_->Rollback();
  } catch (const std::bad_alloc&) {
    try {
      ForgetRolledBackState();
    } catch (const std::bad_alloc&) {
    }
    if (disk_->InTransaction())
      UdbDatabaseError(udberr::kOutOfMemory, "TUdbDataBase.Rollback",
                       "Not enough memory to roll back in " + disk_->FileName() + ": the transaction is still open; roll back again");
    UdbDatabaseError(udberr::kOutOfMemory, "TUdbDataBase.Rollback",
                     "Not enough memory to finish the rollback in " + disk_->FileName() +
                         ": the transaction has ended and its journal puts the file back before it is read again");
  } catch (...) {
    // The transaction has ended all the same (its journal, if the file
    // could not be written back, is restored before the file is read
    // again): nothing cached from it may be trusted.
    ForgetRolledBackState();
    throw;
  }
  ForgetRolledBackState();
  // The rollback itself has happened; a table that cannot be shown afresh
  // now (another connection holds its lock) re-reads at its next access,
  // since its caches are dropped.
  for (TUdbDataSet* ds : std::vector<TUdbDataSet*>(clients_)) {
    if (!ds->CursorOpen()) continue;
    try {
      if (ds->Active()) ds->Refresh();
    } catch (const EUdbDatabaseError& e) {
      if (e.ErrorCode() != udberr::kLockTimeout) throw;
      UdbLogger().Log(ds->TableName(), AnsiString("Not refreshed after rollback: ") + e.what());
    }
  }
}

bool TUdbDataBase::HoldsBackHeaderWrites() const {
  return ownTransaction_ && disk_ && disk_->InTransaction() && disk_->WriteCovered();
}

void TUdbDataBase::WriteHeldBackHeaders() {
  for (TDiskTableDefMgr* mgr : {systemMgr_.get(), userMgr_.get()})
    if (mgr) mgr->HeaderMgr().WriteHeldBack();
}

void TUdbDataBase::RollbackChange() {
  if (!disk_ || !disk_->InTransaction()) return;
  try {
    disk_->Rollback();
  } catch (const std::exception& e) {
    UdbLogger().Log("TUdbDataBase", AnsiString("Rollback of a failed change failed: ") + e.what());
  }
  ForgetRolledBackState();
}

void TUdbDataBase::ForgetRolledBackState() {
  ForgetKeptTableDefs();
  ownTransaction_ = disk_ != nullptr && disk_->InTransaction();
  // Held-back header writes belonged to the pages just dropped; the
  // headers are read afresh from the file below.
  for (TUdbDataSet* ds : clients_) ds->DropKeptBracket();
  for (TDiskTableDefMgr* mgr : {systemMgr_.get(), userMgr_.get()})
    if (mgr) mgr->HeaderMgr().ForgetHeldBack();
  for (TDiskTableDefMgr* mgr : {systemMgr_.get(), userMgr_.get()})
    if (mgr) mgr->DropUnconnectedCopies();
  for (TUdbDataSet* ds : clients_)
    if (ds->CursorOpen()) ds->ResetIndexCaches();
}
