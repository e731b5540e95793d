// The application user model id that a shell link (.lnk) file carries in its property store,
// read and added byte by byte. Windows' shell does this itself through the link's
// IPropertyStore; this is for a shell that accepts the property without saving it (Wine's),
// and for reading it back where the shell cannot. Portable and pure.
//
// The file format: https://learn.microsoft.com/openspecs/windows_protocols/ms-shllink/
// The property store inside it: https://learn.microsoft.com/openspecs/windows_protocols/ms-propstore/
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ormel::setup {

// What a link file says about its application user model id (System.AppUserModel.ID).
struct LinkAppId {
    // False for bytes that are not a link file this reads (a bad header, sizes past the end).
    bool readable = false;
    // Whether the file has a property-store block at all.
    bool has_property_store = false;
    // The id, when the property store holds it as a string.
    std::optional<std::u16string> app_id;
};

[[nodiscard]] LinkAppId read_link_app_id(std::string_view file);

// The link file with a property-store block holding `app_id` as its application user model id,
// added before the terminal block. Nothing for a file that is not readable or that has a
// property-store block already, whose other properties this would have to merge.
[[nodiscard]] std::optional<std::string> add_link_app_id(std::string_view file, std::u16string_view app_id);

}  // namespace ormel::setup
