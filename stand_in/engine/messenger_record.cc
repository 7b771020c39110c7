/*
 * Counts the record's references atomically and guards its engine pointer with a critical section,
 * which the thread that owns it may enter again.
 */
#include "stand_in/engine/messenger_record.h"

FlutterDesktopMessenger* FlutterDesktopMessenger::Create(
    stand_in::StandInEngine* engine) {
  return new FlutterDesktopMessenger(engine);
}

FlutterDesktopMessenger::FlutterDesktopMessenger(
    stand_in::StandInEngine* engine)
    : engine_(engine) {
  InitializeCriticalSection(&lock_);
}

FlutterDesktopMessenger::~FlutterDesktopMessenger() {
  DeleteCriticalSection(&lock_);
}

void FlutterDesktopMessenger::AddRef() {
  references_.fetch_add(1, std::memory_order_relaxed);
}

void FlutterDesktopMessenger::Release() {
  // Acquire-release order lets the deleting thread see what other threads wrote before they gave
  // up their references.
  if (references_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    // The record is reference counted: its last reference deletes it.
    delete this;
  }
}

void FlutterDesktopMessenger::Lock() { EnterCriticalSection(&lock_); }

void FlutterDesktopMessenger::Unlock() { LeaveCriticalSection(&lock_); }

// The caller's reference must outlast this call, since the lock is released at its end.
void FlutterDesktopMessenger::DetachEngine() {
  MessengerLock lock(this);
  engine_ = nullptr;
}
