// Frames of another origin than their top document's never reach the user's location,
// camera, microphone or clipboard (frame_features.cpp).
#pragma once

#include <webkit2/webkit-web-extension.h>

// Connects to the default world's window-object-cleared; call once from the extension's
// initialisation.
void refuse_devices_in_foreign_frames();
