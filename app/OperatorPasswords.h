// OperatorPasswords: how an operator's password is kept in Userid and
// checked at login.
//
// Userid holds UserDm (the code typed at login), UserName, UserPass and
// UserHash.  UserHash holds a salted, deliberately slow hash of the password:
//
//   "pbkdf2-sha256$<iterations>$<salt, 32 hex digits>$<key, 64 hex digits>"
//
// (PBKDF2-HMAC-SHA-256 from the system's crypto library, 16 random bytes of
// salt, a 32-byte key; 118 characters, the column is 128 wide).  A row whose
// UserHash is empty still holds its password in clear in UserPass, as every
// row did before the column existed (and a new operator's empty password):
// that password is accepted once and the row is upgraded at that login -
// UserHash set, UserPass emptied.  A file made before UserHash existed gets
// the column when the data module opens it (UpgradeOperatorTable).
//
// An operator is found by its whole code (the row holding the typed bytes,
// else the first whose code differs from them only in case, since the
// login box types upper case); never by a prefix, and an empty code never
// matches.  Nothing shows the hash: the operators' grid lists only
// UserDm and UserName.
// App layer: the engine's table component, the dataset interface, libcrypto.
#pragma once

#include "platform/core/AnsiString.h"

class TDataSet;
class TUdbDataBase;

namespace payroll {

inline constexpr const char* kUserHashField = "UserHash";
inline constexpr int kUserHashSize = 128;

// A new salted hash of password in the form above.
AnsiString HashOperatorPassword(const AnsiString& password);
// True when password hashes to stored (a hash in the form above); false for
// a malformed stored value.  The comparison takes the same time wherever the
// keys differ.
bool OperatorPasswordMatches(const AnsiString& stored, const AnsiString& password);

// Moves users to the row whose UserDm is code (as above); false (cursor
// anywhere) when there is none or code is empty.  requires: users open.
bool LocateUserCode(TDataSet* users, const AnsiString& code);
// True when password is the current row's password: checked against
// UserHash when the row has one, else against the clear UserPass.
bool CurrentOperatorPasswordIs(TDataSet* users, const AnsiString& password);
// Stores password for the current row as a hash (UserPass emptied) and posts
// it.  Without a UserHash column (an old file that could not be upgraded)
// it is kept in UserPass as before.
void StoreOperatorPassword(TDataSet* users, const AnsiString& password);
// True when the Userid table of the connected shared database has no
// UserHash column (a file made before it existed).
bool OperatorTableNeedsUpgrade(TUdbDataBase& shared);
// Adds UserHash to Userid through a short exclusive connection of its own
// to the database file named by shared (which must be disconnected).
// Returns false, changing nothing, when the file cannot be had exclusively
// now (another program has it open); logins then keep working on the clear
// column and the next start tries again.
bool UpgradeOperatorTable(const TUdbDataBase& shared, const AnsiString& masterKey);
}  // namespace payroll
