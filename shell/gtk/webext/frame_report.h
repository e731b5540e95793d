// What the web-process extension tells the window about the documents its page's frames load,
// ahead of any permission request: the message's name and its parameters, "(ss)": the address
// of a frame document about to be requested and the engine's Sec-Fetch-Dest for it (empty
// where the engine sets none).
#pragma once

namespace shell::gtk {

inline constexpr const char kFrameDocumentMessage[] = "ormel-frame-document";

}  // namespace shell::gtk
