// The error table, EUdbDatabaseError's message forms and the raiser's log
// line.
#include <gtest/gtest.h>

#include <set>

#include "UdbTestSupport.h"
#include "Udb/DBLogger.h"
#include "platform/core/Component.h"

// Row 0 is the fallback row: its code 65535 and its text are what any code missing from the table
// reports.
TEST(UdbErrorTable, RowsCategoriesAndFixedTexts) {
  EXPECT_EQ(UdbErrorRow(0).code, 65535);
  EXPECT_STREQ(UdbErrorRow(0).message, "Error code unknown");
  std::set<int> codes;
  // Rows from 1 on must carry distinct codes. set::insert returns false in .second on a repeat,
  // and the row index is streamed so a failure names it. Row 0 is left out as the fallback.
  for (int i = 1; i < kUdbErrorRows; ++i) EXPECT_TRUE(codes.insert(UdbErrorRow(i).code).second) << i;
  struct Case {
    int row, code;
  };
  // These spot-check row positions. Row 186 holds 130 between rows of five-digit codes, so the
  // table is not in ascending code order and a lookup by code cannot rely on that order.
  const Case rows[] = {{1, 8449},   {14, 8582},   {15, 8705},   {34, 8969},   {41, 9344},  {78, 9606},
                       {101, 9751}, {185, 10113}, {186, 130},   {197, 10125}, {198, 10241}, {218, 10263},
                       {227, 10624}, {248, 10880}, {284, 11114}, {298, 11278}, {307, 12041}, {313, 13062}};
  for (const Case& c : rows) EXPECT_EQ(UdbErrorRow(c.row).code, c.code) << c.row;
  // The lookup by code must still find that out-of-order row.
  EXPECT_EQ(UdbErrorRowOf(130), 186);
  EXPECT_EQ(UdbErrorMessage(130), "Alter table operation failed (exact cause unknown)");
  EXPECT_EQ(UdbErrorMessage(13062), "Update operation aborted");
  // The trailing blank is part of the stored text and must come back unchanged.
  EXPECT_EQ(UdbErrorMessage(9486), "Too many clients ");
  EXPECT_EQ(UdbErrorMessage(9729), "Key violation ");
  // 10241 has a row (198) whose text is empty; that empty text is returned as it is, not replaced
  // by the fallback text.
  EXPECT_EQ(UdbErrorMessage(10241), "");
  // The misspelling is the stored text and callers may compare against it.
  EXPECT_EQ(UdbErrorMessage(13060), "Table already exsits");
  // 10114 has no row, so the message falls back to row 0's text.
  EXPECT_EQ(UdbErrorMessage(10114), "Error code unknown");
}

// Every text a caller or a user may compare, byte for byte (trailing blanks
// and the misspelling of 13060 included).
TEST(UdbErrorTable, TextsOfTheRaisedCodesAreExact) {
  // These are the codes the engine raises, each with its exact text. The last entries come after
  // 13060, so the list is not in code order and need not be.
  const std::pair<int, const char*> fixed[] = {
      {130, "Alter table operation failed (exact cause unknown)"},
      {8449, "Cannot open the requested file"},
      {8450, "I/O error on a system file"},
      {8451, "Data structure corruption"},
      {8576, "System object is not initialized"},
      {8577, "Operation is not valid on this object"},
      {8578, "The requested object is in use"},
      {8579, "The requested object could not be found"},
      {8580, "The requested object already exists"},
      {8581, "There was an unexpected internal error in the database engine"},
      {8582, "The database file could not be created"},
      {8708, "Record Deleted/Key Modified"},
      {8710, "Record was not found"},
      {8961, "Corrupt Header"},
      {9217, "Disk read failure"},
      {9344, "File copy failed"},
      {9486, "Too many clients "},
      {9600, "The database file size limit has been reached"},
      {9601, "The database table limit has been reached"},
      {9602, "Key size too large"},
      {9605, "The object name is out of range"},
      {9729, "Key violation "},
      {9988, "File not found"},
      {9997, "Index does not exist"},
      {10000, "Invalid field type"},
      {10015, "Invalid password/username given"},
      {10021, "Bookmark does not match table or the bookmarked record cannot be found"},
      {10024, "No such table"},
      {10029, "Invalid Blob Length"},
      {10031, "Table is open"},
      {10036, "Bad user name or password"},
      {10039, "Invalid table name"},
      {10041, "Name is reserved"},
      {10051, "Invalid filter or filter expression is invalid"},
      {10053, "Invalid table delete request"},
      {10065, "Invalid procedure name"},
      {10112, "There is no connection to a database engine"},
      {10113, "Cannot perform this operation on an unconnected database"},
      {10115, "Internal error. The filter could not be created"},
      {10116, "No such field"},
      {10117, "Field type cannot be indexed"},
      {10118, "Database name is invalid"},
      {10120, "Cannot perform this operation on a connected database"},
      {10121, "Cannot perform this operation without exclusive database access"},
      {10248, "This operation cannot be performed without a prior lock"},
      {10249, "The requested lock could not be obtained. The request timed out"},
      {10256, "Transaction already active"},
      {10257, "There are no active transactions"},
      {10624, "You do not have the privilege/s required to perform this function"},
      {10753, "Field is not a blob"},
      {10766, "The requested operation cannot be performed on this table type"},
      {10880, "The requested operation cannot be performed on an in-memory database"},
      {11010, "No such file or directory"},
      {11043, "The file already exists"},
      {12041, "Higher database level required"},
      {13060, "Table already exsits"},
      {9492, "None or too many Fields in Table Create "},
      {9604, "Too many indexes"},
      {9606, "The field length is invalid"},
      {10038, "Invalid field name"},
  };
  for (const auto& [code, text] : fixed) EXPECT_EQ(UdbErrorMessage(code), text) << code;
  // No second row answers one of these texts under another code by mistake.
  for (const auto& [code, text] : fixed)
    for (int i = 1; i < kUdbErrorRows; ++i)
      if (UdbErrorRow(i).code != code) {
        // Every row with another code must have a different text, byte for byte, so each of these
        // texts belongs to its own code alone.
        EXPECT_STRNE(UdbErrorRow(i).message, text) << code << " and " << UdbErrorRow(i).code;
      }
}

// A mistyped name would raise a code the table does not know and the user
// would read "Error code unknown".
TEST(UdbErrorTable, EveryNamedCodeHasItsRow) {
  using namespace udberr;
  // UdbErrorRowOf answers 0, the fallback row, for a code it cannot find. A nonzero row therefore
  // shows that each named constant is in the table.
  for (int code : {kAlterFailed, kCannotOpen, kSystemFileIO, kCorrupt, kNotInitialized,
                   kInvalidOperation, kObjectInUse, kObjectNotFound, kObjectExists, kInternal,
                   kCannotCreate, kReadFailure, kTooManyClients, kFileSizeLimit, kTableLimit,
                   kKeyTooLarge, kIndexCountLimit, kFieldLengthInvalid, kFieldCountInvalid, kIndexMissing, kInvalidFieldType,
                   kInvalidProcedure, kNeedsLock, kLockTimeout, kTransactionActive,
                   kNoTransaction, kWrongTableType, kNoSuchFile, kFileExists})
    EXPECT_NE(UdbErrorRowOf(code), 0) << code;
  EXPECT_EQ(UdbErrorMessage(kCorrupt), "Data structure corruption");
  EXPECT_EQ(UdbErrorMessage(kInternal),
            "There was an unexpected internal error in the database engine");
}

TEST(EUdbDatabaseError, MessageFormsWithAndWithoutCustomText) {
  // Without custom text the message is the header, CR LF, then the code in parentheses followed by
  // the row's text. The method name given as second argument does not enter the message.
  TCaughtError plain = CatchUdb([] { UdbDatabaseError(8577, "TUdbTable.Open"); });
  EXPECT_EQ(plain.code, 8577);
  EXPECT_EQ(plain.errorText, "Operation is not valid on this object");
  EXPECT_EQ(plain.message,
            "The ZodAZ database engine raised an error\r\n (error code #8577). Operation is not valid on this object");
  // With custom text the row's text moves before the code, and the custom text follows after " -
  // ".
  TCaughtError custom = CatchUdb([] { UdbDatabaseError(11010, "TDiskMgr.Open", "gz.udb"); });
  EXPECT_EQ(custom.message,
            "The ZodAZ database engine raised an error\r\n No such file or directory (error code #11010) - gz.udb");
  // The Fmt form formats its pattern printf-style with the value list: %5d pads 42 to "   42" and
  // %-3s pads "z" to "z  ", each between the bars.
  TCaughtError fmt = CatchUdb([] {
    UdbDatabaseErrorFmt(8581, "X.Y", "%s has %d pages (%5d|%-3s|)", nullptr, {AnsiString("a.udb"), 7, 42, "z"});
  });
  EXPECT_NE(fmt.message.find("- a.udb has 7 pages (   42|z  |)"), std::string::npos) << fmt.message;
  // The raised object must be catchable as EDatabaseError. The dynamic_cast then confirms that the
  // caught object is an EUdbDatabaseError.
  EUdbDatabaseError* asBase = nullptr;
  try {
    UdbDatabaseError(8581, "X");
  } catch (EDatabaseError& e) {
    asBase = dynamic_cast<EUdbDatabaseError*>(&e);
  }
  EXPECT_NE(asBase, nullptr);
}

TEST(UdbDatabaseError, UnknownCodeKeepsItsCodeAndLogs65535) {
  // An unknown code stays on the exception as it was raised. The log line instead shows the
  // fallback row's code 65535 and its text.
  TCaughtError e = CatchUdb([] { UdbDatabaseError(10114, "TUdbQuery.ExecSQL", "custom"); });
  EXPECT_EQ(e.code, 10114);
  EXPECT_EQ(e.errorText, "Error code unknown");
  AnsiString line = UdbLogger().Lines().back();
  // The two blanks after "Exception:" are part of the log line's layout.
  EXPECT_NE(line.find("TUdbQuery.ExecSQL : Exception:  Caller"), std::string::npos) << line;
  EXPECT_NE(line.find("ErrCode 65535 [ErrContext Error code unknown]. CustomMsg custom"), std::string::npos)
      << line;
}

// The log's caller column shows the sender's Name, or its class name when Name is empty, or blanks
// when there is no sender. The name is right-aligned so that it ends one blank before "ErrCode".
TEST(UdbDatabaseError, CallerIsTheComponentNameOrTheClassName) {
  TComponent named(nullptr);
  named.SetName("UdbTable1");
  TComponent unnamed(nullptr);
  struct Case {
    const TObject* sender;
    const char* caller;
  };
  // As a worked width, "UdbTable1" (9 characters) gets 12 leading blanks and "TComponent" (10)
  // gets 11, both filling 21 columns after "Caller".
  const Case cases[] = {{nullptr, "Caller                      ErrCode"},
                        {&named, "Caller            UdbTable1 ErrCode"},
                        {&unnamed, "Caller           TComponent ErrCode"}};
  for (const Case& c : cases) {
    // The caught error is discarded; only the log line written by the raiser is checked.
    CatchUdb([&] { UdbDatabaseError(8449, "T.M", "", c.sender); });
    AnsiString line = UdbLogger().Lines().back();
    EXPECT_NE(line.find(c.caller), std::string::npos) << line;
    // The code is right-aligned in five columns: 8449 gets two blanks after "ErrCode", where 65535
    // gets one.
    EXPECT_NE(line.find("ErrCode  8449 [ErrContext Cannot open the requested file]"), std::string::npos) << line;
  }
}
