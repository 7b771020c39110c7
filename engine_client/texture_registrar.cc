/*
 * Bridges C++ texture sources and callbacks to the engine's C interface, which accepts only plain
 * function pointers with a void pointer of user data. Registration passes the caller's
 * TextureSource pointer with the trampoline for its alternative, which casts it back and calls the
 * source inside a guard. Unregistration passes a heap-held callback the same way. The ids come
 * from the engine, and no list of textures is kept here.
 */
#include "engine_client/texture_registrar.h"

#include <cstdio>
#include <memory>

#include "base/boundary.h"

namespace flutter {
namespace {

const FlutterDesktopPixelBuffer* CopyPixelBuffer(size_t width, size_t height,
                                                 void* user_data) {
  // The cast gives the null the callback's return type; a bare nullptr would be a std::nullptr_t.
  return base::GuardedCall(
      static_cast<const FlutterDesktopPixelBuffer*>(nullptr),
      [&] {
        // RegisterTexture pairs this function only with a PixelBufferSource. If the variant were
        // given its other alternative while registered, std::get would throw.
        return std::get<PixelBufferSource>(
                   *static_cast<TextureSource*>(user_data))
            .CopyPixelBuffer(width, height);
      },
      "Pixel buffer source");
}

const FlutterDesktopGpuSurfaceDescriptor* ObtainDescriptor(size_t width,
                                                           size_t height,
                                                           void* user_data) {
  return base::GuardedCall(
      static_cast<const FlutterDesktopGpuSurfaceDescriptor*>(nullptr),
      [&] {
        return std::get<GpuSurfaceSource>(
                   *static_cast<TextureSource*>(user_data))
            .ObtainDescriptorCallback(width, height);
      },
      "GPU surface source");
}

// Takes back ownership of the function released in UnregisterTexture and frees it on return, so
// the engine may call this only once per pointer.
void OnUnregistered(void* user_data) {
  std::unique_ptr<std::function<void()>> callback(
      static_cast<std::function<void()>*>(user_data));
  base::GuardedRun([&callback] { (*callback)(); },
                   "Texture unregistration callback");
}

}  // namespace

static_assert(sizeof(FlutterDesktopGpuSurfaceTextureConfig) == 32,
              "the engine expects a 32-byte GPU surface record");

int64_t TextureRegistrarImpl::RegisterTexture(TextureSource* source) {
  // A valueless variant holds neither alternative; without this check it would reach the else
  // branch, where std::get throws.
  if (source == nullptr || source->valueless_by_exception()) {
    std::fprintf(stderr, "Attempting to register unknown texture variant.\n");
    return -1;
  }
  FlutterDesktopTextureInfo info = {};
  if (std::holds_alternative<PixelBufferSource>(*source)) {
    info.type = kFlutterDesktopPixelBufferTexture;
    info.pixel_buffer_config.callback = &CopyPixelBuffer;
    info.pixel_buffer_config.user_data = source;
  } else {
    info.type = kFlutterDesktopGpuSurfaceTexture;
    info.gpu_surface_config.struct_size =
        sizeof(FlutterDesktopGpuSurfaceTextureConfig);
    info.gpu_surface_config.type =
        std::get<GpuSurfaceSource>(*source).surface_type();
    info.gpu_surface_config.callback = &ObtainDescriptor;
    info.gpu_surface_config.user_data = source;
  }
  return FlutterDesktopTextureRegistrarRegisterExternalTexture(
      texture_registrar_, &info);
}

bool TextureRegistrarImpl::MarkFrameAvailable(int64_t texture_id) {
  return FlutterDesktopTextureRegistrarMarkExternalTextureFrameAvailable(
      texture_registrar_, texture_id);
}

bool TextureRegistrarImpl::UnregisterTexture(int64_t texture_id) {
  // The nullptr becomes an empty std::function, which selects the path without a callback.
  UnregisterTexture(texture_id, nullptr);
  return true;
}

void TextureRegistrarImpl::UnregisterTexture(int64_t texture_id,
                                             std::function<void()> callback) {
  if (!callback) {
    FlutterDesktopTextureRegistrarUnregisterExternalTexture(
        texture_registrar_, texture_id, nullptr, nullptr);
    return;
  }
  auto heap_callback =
      std::make_unique<std::function<void()>>(std::move(callback));
  // From here the heap function belongs to the engine's pending call, and OnUnregistered deletes
  // it.
  FlutterDesktopTextureRegistrarUnregisterExternalTexture(
      texture_registrar_, texture_id, &OnUnregistered, heap_callback.release());
}

}  // namespace flutter
