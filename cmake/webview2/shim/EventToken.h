// The WebView2 SDK's header includes <EventToken.h> as MSVC's Windows SDK spells it;
// mingw-w64 ships the same declarations as <eventtoken.h>, and Linux file names are case
// sensitive.
#pragma once
#include <eventtoken.h>
