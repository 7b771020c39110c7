#include "host/plugin_table.h"

#include "core_plugin/firebase_core_plugin_c_api.h"
#include "host/plugin_library_imports.h"

// The rows come from host/plugin_list.txt, generated into plugin_list.inc as
// one VELMO_LIBRARY_PLUGIN(registrar, function, library) or
// VELMO_BUILT_IN_PLUGIN(registrar, function) line each, in call order.

// The plugins in their own libraries are imported by name and bound by the
// loader when the process starts (plugin_library_imports.h). The built-in one
// is this executable's own export, declared with the plugin.

const PluginTableRow kPluginTable[] = {
#define VELMO_LIBRARY_PLUGIN(registrar, function, library) \
  {registrar, &function},
#define VELMO_BUILT_IN_PLUGIN(registrar, function) {registrar, &function},
#include "host/plugin_list.inc"
#undef VELMO_LIBRARY_PLUGIN
#undef VELMO_BUILT_IN_PLUGIN
};

const size_t kPluginTableSize = sizeof(kPluginTable) / sizeof(kPluginTable[0]);

void RegisterPlugins(flutter::PluginRegistry* registry) {
  for (const PluginTableRow& row : kPluginTable) {
    row.register_with_registrar(
        registry->GetRegistrarForPlugin(row.registrar_name));
  }
}
