// The program's own texts in the user's language. Portable code marks each text it shows with
// tr() or tr_plural() (the keywords po/CMakeLists.txt gives xgettext); the platform installs
// its message catalogue once at start-up, before any other thread exists. Without one every
// text is its English source, which is also what a text missing from the catalogue gets.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace base {

struct Catalogue {
    // The translation of `msgid`, or `msgid` itself; the text lives as long as the process.
    // The empty msgid answers the catalogue's header, as gettext's own lookup does.
    const char* (*text)(const char* msgid) = nullptr;
    // The form of the plural that fits `n` in the catalogue's language.
    const char* (*plural)(const char* msgid, const char* msgid_plural, unsigned long n) = nullptr;
};

void install_catalogue(Catalogue catalogue);

[[nodiscard]] const char* tr(const char* msgid);
[[nodiscard]] const char* tr_plural(const char* msgid, const char* msgid_plural, unsigned long n);

// The language the installed catalogue is written in, as its header's "Language:" names it
// ("de", "pt_BR"); empty when no catalogue is installed or none was found for the user.
[[nodiscard]] std::string catalogue_language();

// `pattern` with its marks filled in: "%s" takes the next argument, "%1$s" to "%9$s" the
// argument of that number (a translation may put them in another order), "%%" is "%". A mark
// without its argument, or any other "%", stays as written: a broken translation shows
// wrongly, it never reads past the arguments.
[[nodiscard]] std::string fill(std::string_view pattern, std::initializer_list<std::string_view> args);

}  // namespace base
