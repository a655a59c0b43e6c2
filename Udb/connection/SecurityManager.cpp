// TSecurityManager (see SecurityManager.h).
#include "Udb/connection/SecurityManager.h"

#include <utility>

#include "Udb/cipher/Sha1Stream.h"
#include "Udb/UdbErrors.h"
#include "Udb/catalog/TableDef.h"
#include "Udb/connection/UdbRowAccess.h"
#include "Udb/cursor/UdbTableCursor.h"
#include "platform/core/AnsiText.h"
#include "platform/core/DateTime.h"
#include "platform/core/Strings.h"

using namespace udbsec;

namespace {

// Bounds ValidateName applies to user and group names: 2 to 30 characters pass.
constexpr int kMinNameLength = 2;
constexpr int kMaxNameLength = 30;
constexpr const char* kBadLogon = "Bad user name or password";
constexpr const char* kPasswordExpired = "The password has expired";
constexpr const char* kNoPrivilegeText = "You do not have the privilege/s required to perform this function";

// Unlike Sha1OfString, an empty password is still hashed, so the stored words are the SHA-1 of the
// empty message, not zeros.
void Digest(const AnsiString& password, TSha1Digest& words) {
  TSha1Stream sha;
  if (!password.empty()) sha.Write(password.data(), static_cast<int>(password.size()));
  sha.GetDigest(words);
}

}  // namespace

// Only stores the reader and cursors. IsOpen and CheckIsOpen test the reader alone, not the
// cursors.
void TSecurityManager::Open(TTableDefReader readTableDef, TUdbTableCursor* users, TUdbTableCursor* objectIds,
                            TUdbTableCursor* systemPrivileges, TUdbTableCursor* objectPrivileges,
                            TUdbTableCursor* groups) {
  readTableDef_ = std::move(readTableDef);
  users_ = users;
  objectIds_ = objectIds;
  sysPrivs_ = systemPrivileges;
  objPrivs_ = objectPrivileges;
  groups_ = groups;
}

// Logoff runs first. Dropping the reader then makes every later CheckIsOpen fail. dataBaseName_
// and maxPasswordAge_ keep their values.
void TSecurityManager::Close() {
  Logoff();
  readTableDef_ = nullptr;
  users_ = objectIds_ = sysPrivs_ = objPrivs_ = groups_ = nullptr;
}

void TSecurityManager::Logoff() {
  userName_.clear();
  groupName_.clear();
  groupId_ = 0;
  systemBits_ = 0;
  loggedOn_ = false;
}

void TSecurityManager::CheckIsOpen() const {
  if (!readTableDef_) UdbDatabaseError(udberr::kInternal, "TSecurityManager.CheckIsOpen", "The security manager is not active");
}

// Administrators pass every check. Anyone else needs the bit in systemBits_, which Logon fills
// from the group's system privileges: AddGroup asks for 16 and AddUser for 2.
void TSecurityManager::RequireSystemBit(int bit, const char* location) const {
  if (IsAdministrator()) return;
  if ((systemBits_ & bit) == 0) UdbDatabaseError(udberr::kNoPrivilege, location, kNoPrivilegeText);
}

void TSecurityManager::ValidateName(const AnsiString& name, const char* location) {
  const int n = static_cast<int>(name.size());
  if (n < kMinNameLength || n > kMaxNameLength)
    UdbDatabaseErrorFmt(udberr::kNameOutOfRange, location, "%s is not a valid value (min. length %d, max. length %d)",
                        nullptr, {name, kMinNameLength, kMaxNameLength});
}

// Writes to the users cursor's record buffer, so the row must already be set up (AddUser calls it
// after InitRecBuf). Each word is stored as a signed 32-bit integer.
void TSecurityManager::SetPassword(const AnsiString& password) {
  TSha1Digest words;
  Digest(password, words);
  for (int i = 0; i < 5; ++i) {
    // Builds the zero-terminated names "Pwd0" to "Pwd4".
    const char field[] = {'P', 'w', 'd', static_cast<char>('0' + i), 0};
    udbrow::Set(*users_, field, static_cast<int>(static_cast<std::int32_t>(words[i])));
  }
}

// Reads the users cursor's current row, the one Logon has just found by name. It compares signed
// values, matching what SetPassword stored.
bool TSecurityManager::CheckPassword(const AnsiString& password) {
  TSha1Digest words;
  Digest(password, words);
  for (int i = 0; i < 5; ++i) {
    const char field[] = {'P', 'w', 'd', static_cast<char>('0' + i), 0};
    if (udbrow::Get(*users_, field).AsInteger() != static_cast<std::int32_t>(words[i])) return false;
  }
  return true;
}

bool TSecurityManager::Logon(const AnsiString& userName, const AnsiString& password, const AnsiString& dataBaseName) {
  const char* loc = "TSecurityManager.Logon";
  CheckIsOpen();
  Logoff();
  // An unknown name goes on only when it is "administrator" and no "administrators" group exists
  // yet. Any other name gets the same message as a wrong password.
  if (!udbrow::Find(*users_, "ixUserName", {{"UserName", Variant(userName)}})) {
    if (userName != kAdminUser || udbrow::Find(*groups_, "ixGroupName", {{"GroupName", Variant(AnsiString(kAdminGroup))}}))
      UdbDatabaseError(udberr::kBadUserOrPassword, loc, kBadLogon);
    // The first administrator keeps the password given at this logon; an
    // empty one would leave the database open to anyone.
    if (password.empty()) UdbDatabaseError(udberr::kBadUserOrPassword, loc, kBadLogon);
    groupName_ = kAdminGroup;
    loggedOn_ = true;  // the administrators' rights for the two inserts
    AddGroup(kAdminGroup);
    AddUser(kAdminUser, password, kAdminGroup);
    // The temporary administrator state is cleared. Find puts users_ back on the new row, which
    // the reads below take.
    Logoff();
    udbrow::Find(*users_, "ixUserName", {{"UserName", Variant(userName)}});
  } else if (!CheckPassword(password)) {
    UdbDatabaseError(udberr::kBadUserOrPassword, loc, kBadLogon);
  } else if (maxPasswordAge_ >= 1 && udbrow::Get(*users_, "UserName").AsString() != kAdminUser) {
    // A row without a change date cannot show its password is still
    // young: it counts as expired.
    const Variant changed = udbrow::Get(*users_, "DateLastPWordChange");
    // The age is compared in TDateTime days. A change at 45000.0 with an age of 30 is refused once
    // now passes 45030.0.
    if (changed.IsNull() || changed.AsDateTime().Val + maxPasswordAge_ < Now().Val)
      UdbDatabaseError(udberr::kBadUserOrPassword, loc, kPasswordExpired);
  }
  // These fields come from the row found above. If GetGroupNameFromID throws, loggedOn_ is still
  // false from the Logoff at the start.
  userName_ = udbrow::Get(*users_, "UserName").AsString();
  groupId_ = udbrow::Get(*users_, "GroupID").AsInteger();
  groupName_ = GetGroupNameFromID(groupId_);
  dataBaseName_ = dataBaseName;
  // This must be set before GetPrivileges. own.Name equals groupName_, so its own-group check
  // passes for any group.
  loggedOn_ = true;
  TPrivileges own;
  own.Name = groupName_;
  GetPrivileges("", own);
  // systemBits_ comes from the group's own system privileges, and RequireSystemBit and
  // GetPrivileges test it later.
  systemBits_ = DatabaseRights(own.SystemPrivileges());
  return true;
}

// A duplicate name is refused through ixGroupName. The id is read back after AddRecord because it
// is never set here, so it comes from the stored row.
int TSecurityManager::AddGroup(const AnsiString& groupName) {
  const char* loc = "TSecurityManager.AddGroup";
  CheckIsOpen();
  RequireSystemBit(16, loc);
  ValidateName(groupName, loc);
  if (udbrow::Find(*groups_, "ixGroupName", {{"GroupName", Variant(groupName)}}))
    UdbDatabaseError(udberr::kObjectExists, loc, groupName);
  groups_->InitRecBuf();
  udbrow::Set(*groups_, "GroupName", Variant(groupName));
  groups_->AddRecord(true);
  return udbrow::Get(*groups_, "GroupID").AsInteger();
}

// The group must already exist, or GetGroupIDFromName throws. All three dates get the same moment.
void TSecurityManager::AddUser(const AnsiString& userName, const AnsiString& password, const AnsiString& groupName) {
  const char* loc = "TSecurityManager.AddUser";
  CheckIsOpen();
  RequireSystemBit(2, loc);
  ValidateName(userName, loc);
  if (udbrow::Find(*users_, "ixUserName", {{"UserName", Variant(userName)}}))
    UdbDatabaseError(udberr::kObjectExists, loc, userName);
  // A member of "administrators" holds every right: only an administrator
  // may make one.
  if (AnsiSameText(groupName, kAdminGroup) && !IsAdministrator())
    UdbDatabaseError(udberr::kNoPrivilege, loc, kNoPrivilegeText);
  const int groupId = GetGroupIDFromName(groupName);
  users_->InitRecBuf();
  udbrow::Set(*users_, "UserName", Variant(userName));
  udbrow::Set(*users_, "GroupID", groupId);
  SetPassword(password);
  const TDateTime now = Now();
  for (const char* f : {"DateCreated", "DateLastModified", "DateLastPWordChange"}) udbrow::Set(*users_, f, Variant(now));
  users_->AddRecord(true);
}

// Throws "not found" for an unknown name. Otherwise it leaves the groups cursor on the found row.
int TSecurityManager::GetGroupIDFromName(const AnsiString& name) {
  if (!udbrow::Find(*groups_, "ixGroupName", {{"GroupName", Variant(name)}}))
    UdbDatabaseError(udberr::kObjectNotFound, "TSecurityManager.GetGroupIDFromName", name);
  return udbrow::Get(*groups_, "GroupID").AsInteger();
}

AnsiString TSecurityManager::GetGroupNameFromID(int id) {
  if (!udbrow::Find(*groups_, "ixGroupID", {{"GroupID", id}}))
    UdbDatabaseError(udberr::kObjectNotFound, "TSecurityManager.GetGroupNameFromID", IntToStr(id));
  return udbrow::Get(*groups_, "GroupName").AsString();
}

// "ALL" in any case, or no object-ids cursor, gives 0, the id for every table. An unknown name
// gives 0 as well.
int TSecurityManager::GetObjectID(const AnsiString& name) {
  if (AnsiSameText(name, "ALL") || objectIds_ == nullptr) return 0;
  if (!udbrow::Find(*objectIds_, "ixObjectName", {{"ObjectName", Variant(name)}})) return 0;
  return udbrow::Get(*objectIds_, "ObjectID").AsInteger();
}

// The reverse of GetObjectID. Id 0 reads back as "ALL" and an unknown id as an empty string.
AnsiString TSecurityManager::GetObjectName(int id) {
  if (id == 0) return "ALL";
  if (!udbrow::Find(*objectIds_, "ixObjectID", {{"ObjectID", id}})) return AnsiString();
  return udbrow::Get(*objectIds_, "ObjectName").AsString();
}

// Maps comma-separated field numbers to upper-case field names from the stored definition: with
// fields 1 "Name" and 3 "Pay", "3,1" gives "PAY,NAME". Entries that are not numbers become -1, and
// they are dropped like numbers that match no field. For "ALL" the definition stays empty, so the
// result is empty.
AnsiString TSecurityManager::FieldNames(const AnsiString& objectName, const AnsiString& numbers) {
  TStringList parts, names;
  parts.SetCommaText(numbers);
  TTableDef def;
  if (objectName != "ALL") readTableDef_(objectName, &def);
  for (int i = 0; i < parts.Count(); ++i) {
    const int no = StrToIntDef(parts.Strings(i), -1);
    for (int f = 0; f < def.InternalFields()->Count(); ++f)
      if (def.InternalFields()->Items(f)->FieldNo() == no) names.Add(AnsiUpperCase(def.InternalFields()->Items(f)->FieldName()));
  }
  return names.CommaText();
}

// Callers outside "administrators" may read only their own group unless they hold system bit 8.
void TSecurityManager::GetPrivileges(const AnsiString& objectName, TPrivileges& privileges) {
  const char* loc = "TSecurityManager.GetPrivileges";
  CheckIsOpen();
  const AnsiString object = objectName.empty() || objectName == "*" ? AnsiString("ALL") : objectName;
  if (groupName_ != kAdminGroup && !AnsiSameText(groupName_, privileges.Name) && (systemBits_ & 8) == 0)
    UdbDatabaseError(udberr::kNoPrivilege, loc, kNoPrivilegeText);
  privileges.ObjectPrivileges().Clear();
  privileges.SystemPrivileges().Clear();
  // The administrators group gets eight object privileges on every table and field plus four
  // system privileges, built without reading rows.
  if (privileges.Name == kAdminGroup) {
    for (int id = 1; id <= 8; ++id) {
      TObjectPrivilege* p = privileges.ObjectPrivileges().Add();
      p->ObjectType = kObjectTypeTable;
      p->ObjectName = "ALL";
      p->Fields = "ALL";
      p->Privilege = static_cast<std::uint8_t>(id);
    }
    for (int id = 1; id <= 4; ++id) privileges.SystemPrivileges().Add()->Privilege = static_cast<std::uint8_t>(id);
    return;
  }
  const int groupId = GetGroupIDFromName(privileges.Name);
  // -1 means no object filter: "ALL" takes every row of the group. A name GetObjectID cannot find
  // gives 0, so only rows stored for object 0 match.
  const int objectId = object == "ALL" ? -1 : GetObjectID(object);
  for (bool ok = objPrivs_->GotoFirst(); ok; ok = objPrivs_->GotoNext()) {
    if (udbrow::Get(*objPrivs_, "GroupID").AsInteger() != groupId) continue;
    const int rowObject = udbrow::Get(*objPrivs_, "ObjectID").AsInteger();
    if (objectId >= 0 && rowObject != objectId) continue;
    // The stored bit is mapped back to an id, so 256 gives id 5. Bits outside the table give 0 and
    // are skipped.
    const int id = ObjectPrivilegeOfBit(udbrow::Get(*objPrivs_, "PrivilegeID").AsInteger());
    if (id == 0) continue;
    TObjectPrivilege* p = privileges.ObjectPrivileges().Add();
    p->ObjectType = kObjectTypeTable;
    p->ObjectName = GetObjectName(rowObject);
    p->Privilege = static_cast<std::uint8_t>(id);
    // A true "ALL" flag means every field. Otherwise the list comes from FieldsShort, or from the
    // FieldsLong blob when FieldsShort is null, and it is turned into names unless it reads "ALL".
    const Variant all = udbrow::Get(*objPrivs_, "ALL");
    if (!all.IsNull() && all.AsBoolean()) {
      p->Fields = "ALL";
    } else {
      const Variant shortList = udbrow::Get(*objPrivs_, "FieldsShort");
      const AnsiString list = shortList.IsNull() ? udbrow::BlobText(*objPrivs_, "FieldsLong") : shortList.AsString();
      p->Fields = list == "ALL" ? list : FieldNames(p->ObjectName, list);
    }
  }
  // System rows are scanned the same way: stored bit 16 becomes id 4.
  for (bool ok = sysPrivs_->GotoFirst(); ok; ok = sysPrivs_->GotoNext()) {
    if (udbrow::Get(*sysPrivs_, "GroupID").AsInteger() != groupId) continue;
    const int id = SystemPrivilegeOfBit(udbrow::Get(*sysPrivs_, "PrivilegeID").AsInteger());
    if (id != 0) privileges.SystemPrivileges().Add()->Privilege = static_cast<std::uint8_t>(id);
  }
}
