#include "OzLang.h"

#include <windows.h>

void InitMessages()
{
    InitMessagesFor(GetUserDefaultLCID());
}
