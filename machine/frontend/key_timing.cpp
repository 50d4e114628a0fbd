#include "machine/frontend/key_timing.h"

#include <time.h>

#include <algorithm>
#include <array>

namespace machine::frontend {

namespace {

struct ModifierKey {
  int bit;
  PcKey key;
};

constexpr std::array<ModifierKey, 3> kModifierKeys = {{
    {modifier::kCtrl, {kScanCtrl, false}},
    {modifier::kShift, {kScanLeftShift, false}},
    {modifier::kAlt, {kScanAlt, false}},
}};

}  // namespace

uint64_t SteadyClock::nowMs() const {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1000000;
}

void KeyTiming::emit(std::vector<uint8_t>& bytes, const PcKey& key, bool down) {
  const std::size_t before = bytes.size();
  appendScanCode(bytes, key, down);
  sent_ += bytes.size() - before;
}

void KeyTiming::pressModifiers(int modifiers, std::vector<uint8_t>& bytes) {
  for (const ModifierKey& modifier : kModifierKeys) {
    if ((modifiers & modifier.bit) != 0) emit(bytes, modifier.key, true);
  }
}

void KeyTiming::press(const PcKey& key, int modifiers, std::vector<uint8_t>& bytes) {
  pressModifiers(modifiers, bytes);
  emit(bytes, key, true);
}

void KeyTiming::release(const PcKey& key, int modifiers, std::vector<uint8_t>& bytes) {
  emit(bytes, key, false);
  for (auto modifier = kModifierKeys.rbegin(); modifier != kModifierKeys.rend(); ++modifier) {
    if ((modifiers & modifier->bit) != 0) emit(bytes, modifier->key, false);
  }
  if (legacy_ && legacy_->state == LegacyState::kTapped && legacy_->key == key) {
    legacy_->state = LegacyState::kUp;
  }
}

void KeyTiming::legacyPress(const PcKey& key, int modifiers, bool tapped,
                            std::vector<uint8_t>& bytes) {
  const uint64_t now = clock_.nowMs();
  if (modifiers == 0) {
    emit(bytes, key, true);
    if (tapped) waiting_.push_back({key, modifiers, now + kShortestHoldMs, sent_});
    return;
  }
  pressModifiers(modifiers, bytes);
  deferred_ = Deferred{key, modifiers, now + kShortestHoldMs, sent_, tapped};
}

void KeyTiming::sendDeferred(std::vector<uint8_t>& bytes) {
  if (!deferred_) return;
  const Deferred deferred = *deferred_;
  deferred_.reset();
  emit(bytes, deferred.key, true);
  if (deferred.tapped)
    waiting_.push_back({deferred.key, deferred.modifiers, clock_.nowMs() + kShortestHoldMs, sent_});
}

void KeyTiming::releaseWaiting(std::vector<uint8_t>& bytes) {
  // Moved out first: release() looks at the legacy state, never at the list.
  const std::vector<Waiting> due = std::move(waiting_);
  waiting_.clear();
  for (const Waiting& waiting : due) release(waiting.key, waiting.modifiers, bytes);
}

void KeyTiming::releaseLegacy(std::vector<uint8_t>& bytes) {
  if (legacy_ && legacy_->state == LegacyState::kHeld) {
    legacy_->state = LegacyState::kUp;
    release(legacy_->key, legacy_->modifiers, bytes);
  }
}

void KeyTiming::key(const KeyEvent& event, std::vector<uint8_t>& bytes) {
  if (realReleases_) {
    kittyKey(event, bytes);
  } else {
    legacyKey(event, bytes);
  }
}

void KeyTiming::legacyKey(const KeyEvent& event, std::vector<uint8_t>& bytes) {
  if (event.action == KeyAction::kRelease) return;
  sendDeferred(bytes);
  const uint64_t now = clock_.nowMs();
  if (legacy_ && legacy_->key == event.key && legacy_->modifiers == event.modifiers &&
      now - legacy_->lastArrival < kRepeatGapMs) {
    // The terminal's auto-repeat: the key is held from now on.
    switch (legacy_->state) {
      case LegacyState::kTapped: {
        const auto mine = std::find_if(waiting_.begin(), waiting_.end(),
                                       [&](const Waiting& w) { return w.key == event.key; });
        if (mine != waiting_.end()) waiting_.erase(mine);
        emit(bytes, event.key, true);
        break;
      }
      case LegacyState::kHeld:
        emit(bytes, event.key, true);  // as the keyboard's own repeat does
        break;
      case LegacyState::kUp:
        legacyPress(event.key, event.modifiers, false, bytes);
        break;
    }
    legacy_->state = LegacyState::kHeld;
    legacy_->lastArrival = now;
    legacy_->heldUntil = now + kRepeatHoldMs;
    return;
  }
  releaseWaiting(bytes);
  releaseLegacy(bytes);
  legacyPress(event.key, event.modifiers, true, bytes);
  legacy_ = Legacy{event.key, event.modifiers, now, 0, LegacyState::kTapped};
}

void KeyTiming::kittyKey(const KeyEvent& event, std::vector<uint8_t>& bytes) {
  const auto found =
      std::find_if(down_.begin(), down_.end(), [&](const Down& d) { return d.key == event.key; });
  if (event.action == KeyAction::kRelease) {
    // A release of a key we never saw go down (it went down before we listened) is passed
    // over.
    if (found == down_.end()) return;
    const bool passed = found->passed;
    const uint64_t pressEnd = found->pressEnd;
    down_.erase(found);
    if (passed) {
      release(event.key, 0, bytes);
    } else {
      waiting_.push_back({event.key, 0, clock_.nowMs() + kShortestHoldMs, pressEnd});
    }
    return;
  }
  if (event.action == KeyAction::kPress) releaseWaiting(bytes);
  emit(bytes, event.key, true);  // a repeat sends the make code again
  if (found == down_.end()) down_.push_back({event.key, sent_, false});
}

void KeyTiming::tap(const PcKey& key, std::vector<uint8_t>& bytes) {
  sendDeferred(bytes);
  releaseWaiting(bytes);
  releaseLegacy(bytes);
  press(key, 0, bytes);
  waiting_.push_back({key, 0, clock_.nowMs() + kShortestHoldMs, sent_});
}

void KeyTiming::waitBegan(uint64_t mark, std::vector<uint8_t>& bytes) {
  // Moved out first: release() looks at the legacy state, never at the list.
  std::vector<Waiting> later;
  const std::vector<Waiting> all = std::move(waiting_);
  waiting_.clear();
  for (const Waiting& waiting : all) {
    if (waiting.pressEnd <= mark) {
      release(waiting.key, waiting.modifiers, bytes);
    } else {
      later.push_back(waiting);
    }
  }
  waiting_.insert(waiting_.begin(), later.begin(), later.end());
  if (deferred_ && deferred_->modifiersEnd <= mark) sendDeferred(bytes);
  for (Down& down : down_) {
    if (down.pressEnd <= mark) down.passed = true;
  }
}

void KeyTiming::expire(std::vector<uint8_t>& bytes) {
  const uint64_t now = clock_.nowMs();
  std::vector<Waiting> later;
  const std::vector<Waiting> all = std::move(waiting_);
  waiting_.clear();
  for (const Waiting& waiting : all) {
    if (waiting.deadline <= now) {
      release(waiting.key, waiting.modifiers, bytes);
    } else {
      later.push_back(waiting);
    }
  }
  waiting_.insert(waiting_.begin(), later.begin(), later.end());
  if (deferred_ && deferred_->deadline <= now) sendDeferred(bytes);
  if (legacy_ && legacy_->state == LegacyState::kHeld && legacy_->heldUntil <= now) {
    releaseLegacy(bytes);
  }
}

void KeyTiming::releaseAll(std::vector<uint8_t>& bytes) {
  sendDeferred(bytes);
  releaseWaiting(bytes);
  releaseLegacy(bytes);
  for (auto down = down_.rbegin(); down != down_.rend(); ++down) {
    emit(bytes, down->key, false);
  }
  down_.clear();
}

std::optional<uint64_t> KeyTiming::nextDeadline() const {
  std::optional<uint64_t> next;
  if (deferred_) next = deferred_->deadline;
  for (const Waiting& waiting : waiting_) {
    if (!next || waiting.deadline < *next) next = waiting.deadline;
  }
  if (legacy_ && legacy_->state == LegacyState::kHeld && (!next || legacy_->heldUntil < *next)) {
    next = legacy_->heldUntil;
  }
  return next;
}

}  // namespace machine::frontend
