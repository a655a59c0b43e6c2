// TMessagePump (see MessagePump.h).
#include "app/MessagePump.h"

#include "platform/ui/Forms.h"

// With no Application object, nothing is let through.
void TMessagePump::Pump() {
  if (Application) Application->ProcessMessages();
}
