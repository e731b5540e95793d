// The program's texts in the user's language: gettext's catalogue of the program's domain,
// for the language the locale names (LANGUAGE, LC_ALL, LC_MESSAGES, LANG). gettext opens only
// that language's file, at the first text looked up; a language without one, or a locale the
// system does not have, leaves every text in English.
#include <glib/gi18n-lib.h>
#include <gtk/gtk-a11y.h>

#include "backend.h"
#include "base/translation.h"

namespace shell::gtk {

void start_translations() {
    // The installed program reads the installed catalogues; one run from its build folder
    // reads those built next to it.
    bindtextdomain(GETTEXT_PACKAGE, runs_installed() ? ORMEL_LOCALE_INSTALL_DIR : ORMEL_LOCALE_BUILD_DIR);
    // Texts go to GTK and D-Bus, which take UTF-8 whatever the locale's character set.
    bind_textdomain_codeset(GETTEXT_PACKAGE, "UTF-8");
    base::install_catalogue({
        [](const char* msgid) -> const char* { return g_dgettext(GETTEXT_PACKAGE, msgid); },
        [](const char* msgid, const char* plural, unsigned long n) -> const char* {
            return g_dngettext(GETTEXT_PACKAGE, msgid, plural, n);
        },
    });
}

void name_application_for_assistive_technologies() {
    // Screen readers name an application by its root accessible, which GTK names after the
    // program name. That is the identifier here, since WM_CLASS and the Wayland application
    // id need it to match the desktop entry; the user knows the program by its product name.
    // The class is kept referenced for the process's life, as the root accessible is.
    auto* root_class = ATK_OBJECT_CLASS(g_type_class_ref(GTK_TYPE_TOPLEVEL_ACCESSIBLE));
    root_class->get_name = [](AtkObject*) -> const gchar* { return g_get_application_name(); };
}

}  // namespace shell::gtk
