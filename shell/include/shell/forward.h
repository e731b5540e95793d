// Names of the shell's types, for headers that only pass them by reference or pointer.
// Include the defining header (shell/shell.h, shell/command.h, ...) where a type is used.
#pragma once

#include <nlohmann/json_fwd.hpp>

namespace url {
class Url;
}

namespace shell {

using Json = nlohmann::json;

// shell/shell.h
class App;
class Window;
class Tray;
class Service;
struct PageBackground;
struct WindowSpec;
struct WindowEvent;
struct TraySpec;
struct TrayEvent;
struct NavigationInfo;
struct PageScript;
struct Monitor;
struct PhysicalSize;
struct PhysicalPosition;
struct LogicalSize;

// shell/command.h
struct CommandRequest;
struct CommandReply;

// shell/builder.h
class Application;
class Builder;

// shell/config.h, shell/download.h, shell/image.h, shell/menu.h, shell/page_set.h,
// shell/site_access.h
struct AppConfig;
struct DownloadStart;
struct DownloadOutcome;
struct DownloadHandlers;
struct Image;
class MenuItem;
struct Menu;
struct EmbeddedFile;
struct PageSet;
enum class SiteAccess : unsigned char;
struct SiteAccessHandlers;

}  // namespace shell
