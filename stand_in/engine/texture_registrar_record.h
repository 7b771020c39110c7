// The record behind a FlutterDesktopTextureRegistrarRef: the external
// textures of one engine. Every registrar of the engine hands out the same
// record; it lives as long as the engine.
//
// Texture ids are 64-bit and start above 2^32, so that a caller that cuts an
// id to 32 bits loses it. A frame marked available is fetched from the
// texture's source the next time the engine renders; what the source returns
// is released at once through the release callback it carries.
//
// Thread-safe: every member may be called from any thread, except
// FetchFrame. Sources are called without the lock held.

#ifndef STAND_IN_ENGINE_TEXTURE_REGISTRAR_RECORD_H_
#define STAND_IN_ENGINE_TEXTURE_REGISTRAR_RECORD_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "engine_client/flutter_windows.h"

namespace stand_in {
class StandInEngine;
}  // namespace stand_in

struct FlutterDesktopTextureRegistrar {
 public:
  static constexpr int64_t kFirstTextureId = (int64_t{1} << 32) + 1;

  explicit FlutterDesktopTextureRegistrar(stand_in::StandInEngine* engine)
      : engine_(engine) {}

  FlutterDesktopTextureRegistrar(const FlutterDesktopTextureRegistrar&) =
      delete;
  FlutterDesktopTextureRegistrar& operator=(
      const FlutterDesktopTextureRegistrar&) = delete;

  // The new texture's id, or -1 after one line on the standard error stream
  // when `info` is absent or malformed (an unknown kind, an absent callback,
  // a GPU surface record whose size is not the published one).
  int64_t Register(const FlutterDesktopTextureInfo* info);

  // Asks for the texture's next frame. False for an unknown id.
  bool MarkFrameAvailable(int64_t id);

  // Releases the texture at once: its source is not called any more. Then
  // `callback` (may be none) runs once, later, on the platform thread, also
  // for an id that was never registered.
  void Unregister(int64_t id, FlutterDesktopOnTextureUnregistered callback,
                  void* user_data);

  int64_t count() const;

  // The ids of the textures marked available, in id order.
  std::vector<int64_t> ReadyTextures() const;

  // Clears the texture's mark and gives its record; none when the texture is
  // gone or not marked.
  std::optional<FlutterDesktopTextureInfo> TakeFrame(int64_t id);

  // REQUIRES: the platform thread, no lock held. Asks the source of `info`
  // for one frame at `width` x `height` and gives back at once what it
  // returns. The source may do anything, ending the engine included.
  static void FetchFrame(const FlutterDesktopTextureInfo& info, size_t width,
                         size_t height);

 private:
  struct Texture {
    FlutterDesktopTextureInfo info;
    bool frame_ready = false;
  };

  stand_in::StandInEngine* const engine_;
  mutable std::mutex mutex_;
  std::map<int64_t, Texture> textures_;  // Guarded by mutex_.
  int64_t next_id_ = kFirstTextureId;    // Guarded by mutex_.
};

#endif  // STAND_IN_ENGINE_TEXTURE_REGISTRAR_RECORD_H_
