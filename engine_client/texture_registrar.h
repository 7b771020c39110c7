// External textures: native pixels shown inside the engine's scene.

#ifndef ENGINE_CLIENT_TEXTURE_REGISTRAR_H_
#define ENGINE_CLIENT_TEXTURE_REGISTRAR_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <variant>

#include "engine_client/flutter_windows.h"

namespace flutter {

// Produces the pixel buffer of the next frame at the requested size.
class PixelBufferSource {
 public:
  using CopyBuffer = std::function<const FlutterDesktopPixelBuffer*(
      size_t width, size_t height)>;
  explicit PixelBufferSource(CopyBuffer copy_buffer)
      : copy_buffer_(std::move(copy_buffer)) {}
  const FlutterDesktopPixelBuffer* CopyPixelBuffer(size_t width,
                                                   size_t height) const {
    return copy_buffer_(width, height);
  }

 private:
  CopyBuffer copy_buffer_;
};

// Produces a GPU surface descriptor of the engine's surface kind.
class GpuSurfaceSource {
 public:
  using ObtainDescriptor =
      std::function<const FlutterDesktopGpuSurfaceDescriptor*(size_t width,
                                                              size_t height)>;
  GpuSurfaceSource(int32_t surface_type, ObtainDescriptor obtain_descriptor)
      : surface_type_(surface_type),
        obtain_descriptor_(std::move(obtain_descriptor)) {}
  int32_t surface_type() const { return surface_type_; }
  const FlutterDesktopGpuSurfaceDescriptor* ObtainDescriptorCallback(
      size_t width, size_t height) const {
    return obtain_descriptor_(width, height);
  }

 private:
  int32_t surface_type_;
  ObtainDescriptor obtain_descriptor_;
};

// REQUIRES: a registered source stays alive, at the same address, until its
// texture is unregistered: the engine calls back into it.
using TextureSource = std::variant<PixelBufferSource, GpuSurfaceSource>;

class TextureRegistrar {
 public:
  virtual ~TextureRegistrar() = default;

  // The texture id, or -1 on failure.
  virtual int64_t RegisterTexture(TextureSource* source) = 0;

  virtual bool MarkFrameAvailable(int64_t texture_id) = 0;

  // Always true.
  virtual bool UnregisterTexture(int64_t texture_id) = 0;

  // `callback`, when not empty, runs once after the engine has let go of the
  // texture.
  virtual void UnregisterTexture(int64_t texture_id,
                                 std::function<void()> callback) = 0;
};

// Forwards to the engine's texture registrar, whose handle it does not own.
class TextureRegistrarImpl : public TextureRegistrar {
 public:
  explicit TextureRegistrarImpl(
      FlutterDesktopTextureRegistrarRef texture_registrar)
      : texture_registrar_(texture_registrar) {}
  ~TextureRegistrarImpl() override = default;

  TextureRegistrarImpl(const TextureRegistrarImpl&) = delete;
  TextureRegistrarImpl& operator=(const TextureRegistrarImpl&) = delete;

  int64_t RegisterTexture(TextureSource* source) override;
  bool MarkFrameAvailable(int64_t texture_id) override;
  bool UnregisterTexture(int64_t texture_id) override;
  void UnregisterTexture(int64_t texture_id,
                         std::function<void()> callback) override;

 private:
  const FlutterDesktopTextureRegistrarRef texture_registrar_;
};

}  // namespace flutter

#endif  // ENGINE_CLIENT_TEXTURE_REGISTRAR_H_
