// The extension's frame reports (frame_report.cpp), set up for each page it is given.
#pragma once

#include <webkit2/webkit-web-extension.h>

void report_frame_documents(WebKitWebPage* page);
