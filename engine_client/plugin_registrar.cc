/*
 * Ties wrapper objects to the lifetime of engine registrar handles. GetRegistrar files an object
 * under its handle and hooks the engine's destruction callback, which later removes and destroys
 * it together with its plugins.
 */
#include "engine_client/plugin_registrar.h"

#include <utility>

namespace flutter {

PluginRegistrar::PluginRegistrar(FlutterDesktopPluginRegistrarRef registrar)
    : registrar_(registrar),
      messenger_(std::make_unique<BinaryMessengerImpl>(
          FlutterDesktopPluginRegistrarGetMessenger(registrar))),
      texture_registrar_(std::make_unique<TextureRegistrarImpl>(
          FlutterDesktopRegistrarGetTextureRegistrar(registrar))) {}

PluginRegistrar::~PluginRegistrar() {
  // Plugin destructors may still use the messenger, so they run before it is reset.
  ClearPlugins();
  messenger_.reset();
  texture_registrar_.reset();
}

void PluginRegistrar::AddPlugin(std::unique_ptr<Plugin> plugin) {
  plugins_.insert(std::move(plugin));
}

void PluginRegistrar::ClearPlugins() { plugins_.clear(); }

PluginRegistrarWindows::PluginRegistrarWindows(
    FlutterDesktopPluginRegistrarRef registrar)
    : PluginRegistrar(registrar) {
  FlutterDesktopViewRef view = FlutterDesktopPluginRegistrarGetView(registrar);
  if (view) {
    view_ = std::make_unique<FlutterView>(view);
  }
}

PluginRegistrarWindows::~PluginRegistrarWindows() {
  // The base destructor runs only after view_ is gone, so plugins that use the view have to end
  // here; the base's own ClearPlugins then finds an empty set.
  ClearPlugins();
  view_.reset();
}

RegistrarTable& RegistrarTable::GetInstance() {
  // Never deleted, so static destruction at process exit runs no destructors of plugins held here.
  static RegistrarTable* const table = new RegistrarTable();
  return *table;
}

PluginRegistrarWindows* RegistrarTable::GetRegistrar(
    FlutterDesktopPluginRegistrarRef registrar) {
  auto candidate = std::make_unique<PluginRegistrarWindows>(registrar);
  auto [it, inserted] = registrars_.emplace(registrar, nullptr);
  if (inserted) {
    it->second = std::move(candidate);
  }
  // A handle value can come back after its entry was erased; without the handler, the new object
  // would outlive the engine's registrar.
  FlutterDesktopPluginRegistrarSetDestructionHandler(
      registrar, &RegistrarTable::OnRegistrarDestroyed);
  return it->second.get();
}

void RegistrarTable::OnRegistrarDestroyed(
    FlutterDesktopPluginRegistrarRef registrar) {
  RegistrarTable& table = GetInstance();
  auto it = table.registrars_.find(registrar);
  if (it == table.registrars_.end()) {
    return;
  }
  // Taken out of the table before it dies, so that nothing its plugins do on
  // the way out can reach a half-destroyed entry.
  std::unique_ptr<PluginRegistrarWindows> doomed = std::move(it->second);
  table.registrars_.erase(it);
}

}  // namespace flutter
