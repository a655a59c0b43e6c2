// Operators' passwords: the hash, the exact look-up and the upgrade of old
// rows and files.  See OperatorPasswords.h.
#include "app/OperatorPasswords.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Udb/RestructureDefs.h"
#include "Udb/UdbDataBase.h"
#include "Udb/UdbTable.h"
#include "platform/core/AnsiText.h"
#include "platform/core/Exceptions.h"
#include "platform/data/Dataset.h"
#include "platform/data/Fields.h"

namespace payroll {

namespace {

constexpr const char* kScheme = "pbkdf2-sha256";
// About a quarter of a second per login on an office machine: cheap once,
// ruinous for a guesser holding a copy of the file.
constexpr int kIterations = 600000;
constexpr int kSaltBytes = 16;
constexpr int kKeyBytes = 32;
// A stored value naming more than this many iterations is refused as
// damaged rather than run for minutes.
constexpr long kMaxIterations = 100000000;

// High nibble first, lower-case digits: byte 0x3c gives "3c".
std::string Hex(const unsigned char* bytes, size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
  }
  return out;
}

// Only lower-case digits are accepted, as Hex writes them. Empty text, odd length or any other
// character gives false, and out then holds only the bytes decoded so far.
bool FromHex(const std::string& text, std::vector<unsigned char>& out) {
  if (text.empty() || text.size() % 2) return false;
  out.clear();
  for (size_t i = 0; i < text.size(); i += 2) {
    int v = 0;
    for (size_t k = i; k < i + 2; ++k) {
      const char c = text[k];
      const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
      if (d < 0) return false;
      v = v * 16 + d;
    }
    out.push_back(static_cast<unsigned char>(v));
  }
  return true;
}

// The caller chooses the key length, so verification derives exactly as many bytes as the stored
// key holds.
std::vector<unsigned char> Derive(const AnsiString& password, const std::vector<unsigned char>& salt,
                                  int iterations, size_t keyBytes) {
  std::vector<unsigned char> key(keyBytes);
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                        static_cast<int>(salt.size()), iterations, EVP_sha256(), static_cast<int>(key.size()),
                        key.data()) != 1)
    throw Exception("密码散列失败");
  return key;
}

bool HasHashColumn(TDataSet* users) { return users->FindField(kUserHashField) != nullptr; }

}  // namespace

// A fresh random salt on every call means the same password yields a different string each time. A
// failure of the random source throws instead of hashing with a weak salt.
AnsiString HashOperatorPassword(const AnsiString& password) {
  std::vector<unsigned char> salt(kSaltBytes);
  if (RAND_bytes(salt.data(), kSaltBytes) != 1) throw Exception("密码散列失败");
  const std::vector<unsigned char> key = Derive(password, salt, kIterations, kKeyBytes);
  return AnsiString(std::string(kScheme) + "$" + std::to_string(kIterations) + "$" + Hex(salt.data(), salt.size()) +
                    "$" + Hex(key.data(), key.size()));
}

bool OperatorPasswordMatches(const AnsiString& stored, const AnsiString& password) {
  const std::string s = stored;
  // Three separators are needed. Anything after the third is the key; an extra '$' there makes
  // FromHex refuse it.
  const size_t a = s.find('$'), b = s.find('$', a + 1), c = s.find('$', b + 1);
  if (a == std::string::npos || b == std::string::npos || c == std::string::npos) return false;
  if (s.substr(0, a) != kScheme) return false;
  const std::string count = s.substr(a + 1, b - a - 1);
  // At most 9 digits, so strtol cannot overflow a long before the range check.
  if (count.empty() || count.size() > 9 || count.find_first_not_of("0123456789") != std::string::npos) return false;
  const long iterations = std::strtol(count.c_str(), nullptr, 10);
  if (iterations < 1 || iterations > kMaxIterations) return false;
  std::vector<unsigned char> salt, expected;
  if (!FromHex(s.substr(b + 1, c - b - 1), salt) || !FromHex(s.substr(c + 1), expected)) return false;
  // Deriving expected.size() bytes makes both buffers the same length for CRYPTO_memcmp.
  const std::vector<unsigned char> key = Derive(password, salt, static_cast<int>(iterations), expected.size());
  return CRYPTO_memcmp(key.data(), expected.data(), key.size()) == 0;
}

bool LocateUserCode(TDataSet* users, const AnsiString& code) {
  if (code.empty()) return false;
  // A scan, not Locate: Locate compares by the collation.  The whole code
  // must match; the login box types upper case, so a code stored in
  // another case is found too, unless a row holds the typed bytes.
  TField* field = users->FieldByName("UserDm");
  // sameText remembers the row index of the first case-insensitive match while the scan looks for
  // exact bytes. For example, with rows "ab" and "AB" and the code "AB", row 1 matches exactly,
  // and with only "ab" row 0 is chosen.
  int sameText = -1, row = 0;
  for (users->First(); !users->Eof(); users->Next(), ++row) {
    const AnsiString stored = field->AsString();
    if (stored == code) return true;
    if (sameText < 0 && AnsiSameText(stored, code)) sameText = row;
  }
  if (sameText < 0) return false;
  // After the scan the cursor is at Eof, so it walks back to the remembered row from the first
  // one.
  users->First();
  for (int i = 0; i < sameText; ++i) users->Next();
  return true;
}

// An empty UserHash falls back to the clear UserPass comparison, including an empty password
// against an empty UserPass.
bool CurrentOperatorPasswordIs(TDataSet* users, const AnsiString& password) {
  if (HasHashColumn(users)) {
    const AnsiString stored = users->FieldByName(kUserHashField)->AsString();
    if (!stored.empty()) return OperatorPasswordMatches(stored, password);
  }
  return users->FieldByName("UserPass")->AsString() == password;
}

// Acts on the current row, so LocateUserCode must have positioned it. Edit and Post make this one
// complete change.
void StoreOperatorPassword(TDataSet* users, const AnsiString& password) {
  users->Edit();
  if (HasHashColumn(users)) {
    users->FieldByName(kUserHashField)->SetAsString(HashOperatorPassword(password));
    users->FieldByName("UserPass")->SetAsString("");
  } else {
    users->FieldByName("UserPass")->SetAsString(password);
  }
  users->Post();
}

bool OperatorTableNeedsUpgrade(TUdbDataBase& shared) {
  TUdbTable users;
  users.SetDataBase(&shared);
  users.SetTableName("Userid");
  return !users.GetRestructureFieldDefs()->Find(kUserHashField);
}

bool UpgradeOperatorTable(const TUdbDataBase& shared, const AnsiString& masterKey) {
  try {
    TUdbDataBase db;
    db.SetDataBaseName(shared.DataBaseName());
    db.SetDirectory(shared.Directory());
    db.SetMasterKey(masterKey);
    db.SetExclusive(true);
    // Lock retries are set to zero, so a file held by another program fails now rather than
    // waiting.
    db.SetLockRetryMaximum(0);
    db.SetConnected(true);
    TUdbTable users;
    users.SetDataBase(&db);
    users.SetTableName("Userid");
    TRestructureFieldDefs* fields = users.GetRestructureFieldDefs();
    if (!fields->Find(kUserHashField)) {
      fields->AddFieldDef(kUserHashField, ftString, kUserHashSize);
      // Restructures only when the column is missing. If another copy added it meanwhile, this
      // returns true without changing anything.
      users.RestructureTable();
    }
    return true;
  } catch (const Exception&) {
    return false;
  }
}

}  // namespace payroll
