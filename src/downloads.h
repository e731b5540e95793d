// Which downloads may start, and what the user is told about the ones that did.
#pragma once

#include "desktop_services.h"
#include "shell/download.h"
#include "shell/shell.h"
#include "url/url.h"

namespace ormel {

// true when the download was started by the service itself: the window shows a service page,
// the download's address is of the service origin (a blob: address counts by its creator's
// origin), and the engine says the initiating document is of that same origin. A frame
// (anything but the top frame's own navigation) needs a user gesture as well, and so does a
// blob: address, for which the engine cannot tell the top frame from a frame.
[[nodiscard]] bool may_start_download(const shell::DownloadStart& facts, const url::Url& service_origin);

// The main window's download handlers: the rule above against the configured service, and a
// desktop notification for each finished or failed download (a click opens the folder).
// The handlers keep `desktop`, which outlives them.
[[nodiscard]] shell::DownloadHandlers download_handlers(shell::App& app, DesktopServices& desktop);

}  // namespace ormel
