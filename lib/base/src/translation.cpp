/*
 * Looks up texts through one process-wide pair of function pointers and falls back to the English
 * source where a pointer is null. install_catalogue sets the pair without any locking, so it has
 * to run before other threads call the lookups. fill is independent of the catalogue and works on
 * whatever pattern a lookup returned.
 */
#include "base/translation.h"

#include <vector>

namespace base {
namespace {

// Written once before any other thread starts, read only afterwards.
Catalogue g_catalogue;

}  // namespace

void install_catalogue(Catalogue catalogue) { g_catalogue = catalogue; }

const char* tr(const char* msgid) { return g_catalogue.text ? g_catalogue.text(msgid) : msgid; }

// Without a catalogue the English rule applies: only 1 takes the singular, so 0 gets the plural
// form.
const char* tr_plural(const char* msgid, const char* msgid_plural, unsigned long n) {
    if (g_catalogue.plural) return g_catalogue.plural(msgid, msgid_plural, n);
    return n == 1 ? msgid : msgid_plural;
}

std::string catalogue_language() {
    if (!g_catalogue.text) return {};
    // The header is a list of "Name: value" lines (the PO header entry).
    // https://www.gnu.org/software/gettext/manual/html_node/Header-Entry.html
    const std::string_view header = g_catalogue.text("");
    constexpr std::string_view kField = "Language:";
    std::size_t at = 0;
    while (at < header.size()) {
        std::size_t end = header.find('\n', at);
        // A last line without a newline still counts; `at` then passes the end and the loop stops.
        if (end == std::string_view::npos) end = header.size();
        std::string_view line = header.substr(at, end - at);
        if (line.starts_with(kField)) {
            line.remove_prefix(kField.size());
            while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
            while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r'))
                line.remove_suffix(1);
            return std::string(line);
        }
        at = end + 1;
    }
    return {};
}

// Makes a single pass over the pattern. Arguments are appended without being scanned, so a "%s"
// inside one stays literal text.
std::string fill(std::string_view pattern, std::initializer_list<std::string_view> args) {
    const std::vector<std::string_view> list(args);
    std::string out;
    out.reserve(pattern.size() + 32);
    // Only a plain "%s" advances this; numbered marks leave it alone. With the arguments a and b,
    // "%2$s %s" gives "b a".
    std::size_t next = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c != '%' || i + 1 >= pattern.size()) {
            out += c;
            continue;
        }
        const char d = pattern[i + 1];
        if (d == '%') {
            out += '%';
            ++i;
        } else if (d == 's' && next < list.size()) {
            out += list[next++];
            ++i;
        } else if (d >= '1' && d <= '9' && i + 3 < pattern.size() && pattern[i + 2] == '$' && pattern[i + 3] == 's' &&
                   static_cast<std::size_t>(d - '1') < list.size()) {
            out += list[static_cast<std::size_t>(d - '1')];
            i += 3;
        } else {
            // Emits just the "%"; the character after it goes through the loop as ordinary text,
            // so "%d" comes out unchanged.
            out += c;
        }
    }
    return out;
}

}  // namespace base
