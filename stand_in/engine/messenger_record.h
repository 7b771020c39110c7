// The record behind a FlutterDesktopMessengerRef: reference counted, locked by
// a recursive lock, and tied to its engine until the engine is destroyed.
//
// The engine holds one reference from its creation to its destruction; every
// FlutterDesktopMessengerAddRef adds one and FlutterDesktopMessengerRelease
// gives one back; the record is deleted with its last reference, so a client
// may keep it, and lock and test it, after the engine is gone.
//
// Thread-safe. Lock and Unlock may come from any thread; a thread may lock
// again while it holds the lock and must unlock as often as it locked.

#ifndef STAND_IN_ENGINE_MESSENGER_RECORD_H_
#define STAND_IN_ENGINE_MESSENGER_RECORD_H_

#include <windows.h>

#include <atomic>

#include "engine_client/flutter_windows.h"

namespace stand_in {
class StandInEngine;
}  // namespace stand_in

struct FlutterDesktopMessenger {
 public:
  // A new record with one reference, which belongs to `engine`.
  static FlutterDesktopMessenger* Create(stand_in::StandInEngine* engine);

  FlutterDesktopMessenger(const FlutterDesktopMessenger&) = delete;
  FlutterDesktopMessenger& operator=(const FlutterDesktopMessenger&) = delete;

  void AddRef();
  // Deletes the record when this was the last reference.
  void Release();

  void Lock();
  void Unlock();

  // The engine, or none once it is destroyed.
  // REQUIRES: the caller holds the lock.
  stand_in::StandInEngine* engine() const { return engine_; }

  // Called by the engine as it is destroyed: from then on the messenger is
  // unavailable. Takes the lock, so it waits for a response in progress.
  void DetachEngine();

 private:
  explicit FlutterDesktopMessenger(stand_in::StandInEngine* engine);
  ~FlutterDesktopMessenger();

  std::atomic<long> references_{1};
  CRITICAL_SECTION lock_;
  stand_in::StandInEngine* engine_;  // Guarded by lock_.
};

// Holds a messenger's lock for a scope.
class MessengerLock {
 public:
  explicit MessengerLock(FlutterDesktopMessenger* messenger)
      : messenger_(messenger) {
    messenger_->Lock();
  }
  ~MessengerLock() { messenger_->Unlock(); }

  MessengerLock(const MessengerLock&) = delete;
  MessengerLock& operator=(const MessengerLock&) = delete;

 private:
  FlutterDesktopMessenger* const messenger_;
};

#endif  // STAND_IN_ENGINE_MESSENGER_RECORD_H_
