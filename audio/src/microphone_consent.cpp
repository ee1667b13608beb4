/*
 * Reads the desktop's microphone privacy switch through its schema. It counts as allowed whenever
 * the schema source, the schema or a boolean key is absent.
 */
#include "microphone_consent.h"

#include <gio/gio.h>

namespace murlex::audio {

bool is_microphone_allowed() {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();  // not owned
    if (!source) return true;
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, "org.gnome.desktop.privacy", TRUE);
    if (!schema) return true;
    bool allowed = true;
    if (g_settings_schema_has_key(schema, "disable-microphone")) {
        GSettingsSchemaKey* key = g_settings_schema_get_key(schema, "disable-microphone");
        // The type is checked first because reading a key of another type as a boolean is an
        // error. A non-boolean key counts as allowed.
        bool boolean = g_variant_type_equal(g_settings_schema_key_get_value_type(key), G_VARIANT_TYPE_BOOLEAN);
        g_settings_schema_key_unref(key);
        if (boolean) {
            GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
            allowed = !g_settings_get_boolean(settings, "disable-microphone");
            g_object_unref(settings);
        }
    }
    g_settings_schema_unref(schema);
    return allowed;
}

}  // namespace murlex::audio
