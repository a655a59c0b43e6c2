// TSecurityManager: users, groups and privileges of a secured database,
// kept in its four security tables ("$SYSTBL_SECUSERS", "$SYSTBL_SECGROUPS",
// "$SYSTBL_SECOBJPRIV", "$SYSTBL_SECSYSPRIV").  It logs a user on, stores
// passwords as SHA-1 digests (five 32-bit words in Pwd0..Pwd4) and reads a
// group's privileges.
//
// Stored privilege values are access bits: object privilege ids 1..8 are
// the bits 2, 4, 8, 16, 256, 1024, 2048, 4096; system privilege ids 1..4
// the bits 1, 2, 8, 16.  Object id 0 and the field list "ALL" stand for
// every table and every field; other field lists are comma-separated field
// numbers.  The group "administrators" holds every right without rows.
//
// The connection owns it, opens it with the tables and closes it on
// disconnect.  Errors: EUdbDatabaseError (8579, 8580, 8581, 9605, 10036,
// 10624).  Calls the table cursor; the connection's catalogue only through
// the definition reader it is opened with.
#pragma once

#include <functional>

#include "Udb/catalog/Privileges.h"
#include "platform/core/AnsiString.h"

class TTableDef;
class TUdbTableCursor;

// Fills def with the stored definition of the disk table name (the field
// names of a privilege row come from it).
using TTableDefReader = std::function<void(const AnsiString& name, TTableDef* def)>;

namespace udbsec {
inline constexpr const char* kAdminGroup = "administrators";
inline constexpr const char* kAdminUser = "administrator";
inline constexpr const char* kUsers = "$SYSTBL_SECUSERS";
inline constexpr const char* kGroups = "$SYSTBL_SECGROUPS";
inline constexpr const char* kObjectPrivileges = "$SYSTBL_SECOBJPRIV";
inline constexpr const char* kSystemPrivileges = "$SYSTBL_SECSYSPRIV";
}  // namespace udbsec

class TSecurityManager : public TObject {
 public:
  void Open(TTableDefReader readTableDef, TUdbTableCursor* users, TUdbTableCursor* objectIds, TUdbTableCursor* systemPrivileges,
            TUdbTableCursor* objectPrivileges, TUdbTableCursor* groups);
  void Close();
  void Logoff();
  bool IsOpen() const { return static_cast<bool>(readTableDef_); }
  bool LoggedOn() const { return loggedOn_; }
  const AnsiString& UserName() const { return userName_; }
  const AnsiString& GroupName() const { return groupName_; }
  bool IsAdministrator() const { return loggedOn_ && groupName_ == udbsec::kAdminGroup; }

  // 10036 "Bad user name or password".  The first logon as "administrator"
  // creates the group "administrators" and that user with the password
  // given (an empty one is refused).  With a MaxPasswordAge of 1 or more,
  // any other user whose DateLastPWordChange + MaxPasswordAge lies before
  // now is refused with 10036 "The password has expired".
  bool Logon(const AnsiString& userName, const AnsiString& password, const AnsiString& dataBaseName);
  // Days a password stays valid after its last change; 0 = no expiry.
  // Held in memory only (the users table keeps just the change date), so
  // every connection starts with 0.
  int MaxPasswordAge() const { return maxPasswordAge_; }
  void SetMaxPasswordAge(int days) { maxPasswordAge_ = days; }
  int AddGroup(const AnsiString& groupName);
  void AddUser(const AnsiString& userName, const AnsiString& password, const AnsiString& groupName);
  int GetGroupIDFromName(const AnsiString& name);
  AnsiString GetGroupNameFromID(int id);
  int GetObjectID(const AnsiString& name);
  AnsiString GetObjectName(int id);
  // The privileges of privileges.Name's group on objectName ("" or "*" =
  // every table).
  void GetPrivileges(const AnsiString& objectName, TPrivileges& privileges);

 private:
  void CheckIsOpen() const;
  void RequireSystemBit(int bit, const char* location) const;
  static void ValidateName(const AnsiString& name, const char* location);
  void SetPassword(const AnsiString& password);
  bool CheckPassword(const AnsiString& password);
  AnsiString FieldNames(const AnsiString& objectName, const AnsiString& numbers);

  TTableDefReader readTableDef_;
  TUdbTableCursor *users_ = nullptr, *objectIds_ = nullptr, *sysPrivs_ = nullptr, *objPrivs_ = nullptr,
                  *groups_ = nullptr;
  AnsiString userName_, groupName_, dataBaseName_;
  int groupId_ = 0;
  int systemBits_ = 0;
  int maxPasswordAge_ = 0;
  bool loggedOn_ = false;
};
