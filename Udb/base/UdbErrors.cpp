// EUdbDatabaseError and the raiser; see UdbErrors.h.
#include "Udb/UdbErrors.h"

#include "Udb/DBLogger.h"
#include "Udb/base/UdbFormat.h"
#include "platform/core/Component.h"

namespace {

// Resource strings 65181 and 65182.
constexpr const char* kErrorNoCustom = "The ZodAZ database engine raised an error\r\n (error code #%d). %s";
constexpr const char* kErrorWithCustom =
    "The ZodAZ database engine raised an error\r\n %s (error code #%d) - %s";

}  // namespace

// Without custom text the message shows the code and the table message. With custom text it shows
// table message, code and custom text, in that order. errorText_ keeps the table message on its
// own.
EUdbDatabaseError::EUdbDatabaseError(int errorCode, const AnsiString& customMessage,
                                     const AnsiString& tableMessage)
    : errorCode_(errorCode), errorText_(tableMessage) {
  if (customMessage.empty())
    SetMessage(UdbFormat(kErrorNoCustom, {errorCode, tableMessage}));
  else
    SetMessage(UdbFormat(kErrorWithCustom, {tableMessage, errorCode, customMessage}));
}

void UdbDatabaseError(int errorCode, const AnsiString& location, const AnsiString& customMessage,
                      const TObject* sender) {
  // The row is found by error code; its code and message go into both the log line and the
  // exception. The caller is the component's name when it has one, otherwise the class name, and
  // empty when sender is null.
  const UdbErr& row = UdbErrorRow(UdbErrorRowOf(errorCode));
  AnsiString caller;
  if (sender) {
    auto* component = dynamic_cast<const TComponent*>(sender);
    caller = (component && !component->Name().empty()) ? component->Name() : sender->ClassName();
  }
  // Logging comes before the throw, so each raised error leaves a line in the log.
  UdbLogger().Log(location,
                  UdbFormat("Exception:  Caller %20s ErrCode %5d [ErrContext %s]. CustomMsg %s",
                            {caller, row.code, AnsiString(row.message), customMessage}));
  throw EUdbDatabaseError(errorCode, customMessage, row.message);
}

void UdbDatabaseErrorFmt(int errorCode, const AnsiString& location, const AnsiString& format,
                         const TObject* sender, std::initializer_list<TVarRec> args) {
  // Formats the custom text first, then raises exactly as UdbDatabaseError does.
  UdbDatabaseError(errorCode, location, UdbFormat(format, args), sender);
}
