/*
 * Keeps the table of an engine's external textures and pulls single frames from their sources.
 * Registering, marking and unregistering change the table under the lock, release it, and only
 * then ask the engine for a frame. ReadyTextures lists the marked ids, TakeFrame clears one mark
 * and hands out a copy of that texture's record, and FetchFrame works from a record alone, without
 * the table or the lock.
 */
#include "stand_in/engine/texture_registrar_record.h"

#include <cstdio>
#include <utility>
#include <vector>

#include "stand_in/engine/engine_trace.h"
#include "stand_in/engine/stand_in_engine.h"

namespace {

// A type outside the two cases, such as 7, matches no label and falls through to the final false.
bool IsWellFormed(const FlutterDesktopTextureInfo& info) {
  switch (info.type) {
    case kFlutterDesktopPixelBufferTexture:
      return info.pixel_buffer_config.callback != nullptr;
    case kFlutterDesktopGpuSurfaceTexture:
      return info.gpu_surface_config.struct_size ==
                 sizeof(FlutterDesktopGpuSurfaceTextureConfig) &&
             info.gpu_surface_config.callback != nullptr;
  }
  return false;
}

}  // namespace

void FlutterDesktopTextureRegistrar::FetchFrame(
    const FlutterDesktopTextureInfo& info, size_t width, size_t height) {
  // The texture's source and its release functions are the program's.
  const stand_in::TracedCallOut traced(stand_in::TraceSite::kTextureCallback);
  if (info.type == kFlutterDesktopPixelBufferTexture) {
    const FlutterDesktopPixelBufferTextureConfig& config =
        info.pixel_buffer_config;
    const FlutterDesktopPixelBuffer* buffer =
        config.callback(width, height, config.user_data);
    // A null return means the source gave nothing, so there is nothing to release.
    if (buffer != nullptr && buffer->release_callback != nullptr) {
      buffer->release_callback(buffer->release_context);
    }
    return;
  }
  const FlutterDesktopGpuSurfaceTextureConfig& config = info.gpu_surface_config;
  const FlutterDesktopGpuSurfaceDescriptor* descriptor =
      config.callback(width, height, config.user_data);
  if (descriptor != nullptr && descriptor->release_callback != nullptr) {
    descriptor->release_callback(descriptor->release_context);
  }
}

int64_t FlutterDesktopTextureRegistrar::Register(
    const FlutterDesktopTextureInfo* info) {
  if (info == nullptr || !IsWellFormed(*info)) {
    std::fprintf(stderr, "stand-in engine: malformed texture record refused\n");
    return -1;
  }
  int64_t id;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Ids only go up and are not reused after an erase, so an old id cannot name a newer texture.
    id = next_id_++;
    // Copies the record, so the caller's may go away; the user data it points to must outlive the
    // registration.
    textures_[id].info = *info;
  }
  engine_->ScheduleFrame();
  return id;
}

bool FlutterDesktopTextureRegistrar::MarkFrameAvailable(int64_t id) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = textures_.find(id);
    if (it == textures_.end()) return false;
    // A flag, not a count: two marks before a render lead to one fetch.
    it->second.frame_ready = true;
  }
  engine_->ScheduleFrame();
  return true;
}

void FlutterDesktopTextureRegistrar::Unregister(
    int64_t id, FlutterDesktopOnTextureUnregistered callback, void* user_data) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Erasing an unknown id does nothing, and the callback below is still due.
    textures_.erase(id);
  }
  engine_->ScheduleFrame();
  if (callback == nullptr) return;
  const auto call = [callback, user_data] {
    const stand_in::TracedCallOut traced(stand_in::TraceSite::kTextureCallback);
    callback(user_data);
  };
  if (engine_->dispatcher().Post(call)) return;
  // The engine is ending and runs no more tasks.
  if (engine_->dispatcher().IsPlatformThread()) {
    call();
  } else {
    std::fprintf(stderr,
                 "stand-in engine: texture released after the engine ended; "
                 "its callback is not called\n");
  }
}

int64_t FlutterDesktopTextureRegistrar::count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int64_t>(textures_.size());
}

std::vector<int64_t> FlutterDesktopTextureRegistrar::ReadyTextures() const {
  std::vector<int64_t> ready;
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& [id, texture] : textures_) {
    if (texture.frame_ready) ready.push_back(id);
  }
  return ready;
}

std::optional<FlutterDesktopTextureInfo>
FlutterDesktopTextureRegistrar::TakeFrame(int64_t id) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = textures_.find(id);
  // The texture may have been unregistered since its id was listed.
  if (it == textures_.end() || !it->second.frame_ready) return std::nullopt;
  it->second.frame_ready = false;
  return it->second.info;
}
