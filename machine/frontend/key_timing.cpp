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

namespace {

bool isModifier(const PcKey& key) {
  return key.code == kScanLeftShift || key.code == kScanRightShift || key.code == kScanCtrl ||
         key.code == kScanAlt;
}

// The modifier:: bit of Shift, Ctrl or Alt (either of each); 0 for any other key.
int modifierBit(const PcKey& key) {
  if (key.code == kScanLeftShift || key.code == kScanRightShift) return modifier::kShift;
  if (key.code == kScanCtrl) return modifier::kCtrl;
  if (key.code == kScanAlt) return modifier::kAlt;
  return 0;
}

}  // namespace

void KeyTiming::emit(std::vector<uint8_t>& bytes, const PcKey& key, bool down) {
  const std::size_t before = bytes.size();
  appendScanCode(bytes, key, down);
  sent_ += bytes.size() - before;
  if (isModifier(key)) {
    modifiersEnd_ = sent_;
    modifiersTime_ = clock_.nowMs();
  }
}

bool KeyTiming::modifiersUnseen(uint64_t now) const {
  return !catchingUp_ && modifiersEnd_ > seen_ && now < modifiersTime_ + kShortestHoldMs;
}

bool KeyTiming::lineWaits(uint64_t now) const {
  if (deferred_) return true;
  return gate_ && seen_ < gate_->mark && now < gate_->deadline;
}

bool KeyTiming::waitsForItsKey(const PcKey& key, uint64_t now) const {
  if (catchingUp_) return false;
  for (const Waiting& waiting : waiting_) {
    if (waiting.key == key) return true;
  }
  for (const Up& up : ups_) {
    if (up.key == key) return up.mark > seen_ && now < up.time + kShortestHoldMs;
  }
  return false;
}

bool KeyTiming::entryWaits(const InLine& entry, uint64_t now) const {
  const KeyEvent& event = entry.event;
  if (!entry.tap) {
    // Releases, and repeats: a key held. With releases a repeat sends the make code again,
    // which would hide a tap the program has not seen: it waits behind that tap alone.
    if (event.action == KeyAction::kRelease) return false;
    if (realReleases_) {
      const bool held = event.action == KeyAction::kRepeat ||
                        std::any_of(down_.begin(), down_.end(),
                                    [&](const Down& down) { return down.key == event.key; });
      if (held) return tapUnseen(now);
    } else if (event.action != KeyAction::kPress) {
      return false;
    } else if (legacy_ && legacy_->key == event.key && legacy_->modifiers == event.modifiers &&
               entry.arrival < legacy_->lastArrival + kRepeatGapMs) {
      return false;  // the terminal's auto-repeat
    }
  }
  return waitsForItsKey(event.key, now) || tapUnseen(now);
}

bool KeyTiming::tapUnseen(uint64_t now) const {
  if (catchingUp_) return false;
  return std::any_of(waiting_.begin(), waiting_.end(),
                     [&](const Waiting& waiting) { return now < waiting.deadline; });
}

void KeyTiming::endHold(uint64_t now, std::vector<uint8_t>& bytes) {
  if (legacy_ && legacy_->state == LegacyState::kHeld && legacy_->heldUntil <= now) {
    releaseLegacy(bytes);
  }
}

int KeyTiming::modifiersDown() const {
  int bits = 0;
  for (const Down& down : down_) bits |= modifierBit(down.key) | down.modifiers;
  return bits;
}

void KeyTiming::run(const InLine& entry, std::vector<uint8_t>& bytes) {
  if (entry.tap) {
    tapNow(entry.event.key, bytes);
  } else {
    dispatch(entry.event, entry.arrival, bytes);
  }
}

void KeyTiming::arrive(const InLine& entry, std::vector<uint8_t>& bytes) {
  goOn(bytes);
  const uint64_t now = clock_.nowMs();
  if (line_.empty() && !lineWaits(now) && !entryWaits(entry, now)) {
    gate_.reset();
    run(entry, bytes);
    return;
  }
  line_.push_back(entry);
  if (line_.size() > kMostInLine) catchUp(bytes);
}

void KeyTiming::goOn(std::vector<uint8_t>& bytes) {
  while (!line_.empty() && !lineWaits(clock_.nowMs()) &&
         !entryWaits(line_.front(), clock_.nowMs())) {
    gate_.reset();
    const InLine next = line_.front();
    line_.pop_front();
    run(next, bytes);
  }
  if (gate_ && !lineWaits(clock_.nowMs())) gate_.reset();
}

void KeyTiming::catchUp(std::vector<uint8_t>& bytes) {
  catchingUp_ = true;
  sendDeferred(bytes);
  gate_.reset();
  while (!line_.empty()) {
    const InLine next = line_.front();
    line_.pop_front();
    run(next, bytes);
  }
  gate_.reset();
  catchingUp_ = false;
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
  const Up up{key, sent_, clock_.nowMs()};
  const auto last =
      std::find_if(ups_.begin(), ups_.end(), [&](const Up& u) { return u.key == key; });
  if (last != ups_.end()) {
    *last = up;
  } else {
    ups_.push_back(up);
  }
  for (auto modifier = kModifierKeys.rbegin(); modifier != kModifierKeys.rend(); ++modifier) {
    if ((modifiers & modifier->bit) != 0) emit(bytes, modifier->key, false);
  }
  if (legacy_ && legacy_->state == LegacyState::kTapped && legacy_->key == key) {
    legacy_->state = LegacyState::kUp;
  }
}

void KeyTiming::legacyPress(const PcKey& key, int modifiers, bool tapped, uint64_t now,
                            std::vector<uint8_t>& bytes) {
  pressModifiers(modifiers, bytes);
  if ((modifiers == 0 && !modifiersUnseen(now)) || catchingUp_) {
    emit(bytes, key, true);
    if (tapped) waiting_.push_back({key, modifiers, now + kShortestHoldMs, sent_});
    return;
  }
  deferred_ = Deferred{key, modifiers, now + kShortestHoldMs, sent_, tapped};
}

void KeyTiming::sendDeferred(std::vector<uint8_t>& bytes) {
  if (!deferred_) return;
  const Deferred deferred = *deferred_;
  deferred_.reset();
  emit(bytes, deferred.key, true);
  const uint64_t now = clock_.nowMs();
  if (realReleases_) {
    down_.push_back({deferred.key, sent_, false, deferred.modifiers});
  } else if (deferred.tapped) {
    waiting_.push_back({deferred.key, deferred.modifiers, now + kShortestHoldMs, sent_});
  }
  gate_ = Gate{sent_, now + kShortestHoldMs};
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
  const uint64_t now = clock_.nowMs();
  // A hold that has ended goes first, so that a new tap of its key comes after the program
  // has seen it go up.
  endHold(now, bytes);
  goOn(bytes);
  // Without releases, the terminal's auto-repeat of the deferred key holds it on.
  if (!realReleases_ && deferred_ && event.action != KeyAction::kRelease && legacy_ &&
      deferred_->key == event.key && legacy_->key == event.key &&
      legacy_->modifiers == event.modifiers && now - legacy_->lastArrival < kRepeatGapMs) {
    deferred_->tapped = false;
    legacy_->state = LegacyState::kHeld;
    legacy_->lastArrival = now;
    legacy_->heldUntil = now + kRepeatHoldMs;
    return;
  }
  arrive({event, now, false}, bytes);
}

void KeyTiming::dispatch(const KeyEvent& event, uint64_t now, std::vector<uint8_t>& bytes) {
  if (realReleases_) {
    kittyKey(event, bytes);
  } else {
    legacyKey(event, now, bytes);
  }
}

void KeyTiming::legacyKey(const KeyEvent& event, uint64_t now, std::vector<uint8_t>& bytes) {
  if (event.action == KeyAction::kRelease) return;
  sendDeferred(bytes);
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
        legacyPress(event.key, event.modifiers, false, now, bytes);
        break;
    }
    legacy_->state = LegacyState::kHeld;
    legacy_->lastArrival = now;
    legacy_->heldUntil = now + kRepeatHoldMs;
    return;
  }
  releaseWaiting(bytes);
  releaseLegacy(bytes);
  legacyPress(event.key, event.modifiers, true, now, bytes);
  legacy_ = Legacy{event.key, event.modifiers, now, 0, LegacyState::kTapped};
}

void KeyTiming::kittyKey(const KeyEvent& event, std::vector<uint8_t>& bytes) {
  const auto found =
      std::find_if(down_.begin(), down_.end(), [&](const Down& d) { return d.key == event.key; });
  if (event.action == KeyAction::kRelease) {
    // A release of a key we never saw go down (it went down before we listened) is passed
    // over.
    if (found == down_.end()) return;
    const Down down = *found;
    down_.erase(found);
    if (!down.passed) {
      waiting_.push_back(
          {event.key, down.modifiers, clock_.nowMs() + kShortestHoldMs, down.pressEnd});
    } else if (!waiting_.empty()) {
      // Not ahead of a press the program has not seen yet (Shift let go just after Tab):
      // after it, once the program has taken in everything sent so far.
      waiting_.push_back({event.key, down.modifiers, clock_.nowMs() + kShortestHoldMs, sent_});
    } else {
      release(event.key, down.modifiers, bytes);
    }
    return;
  }
  if (event.action == KeyAction::kPress) releaseWaiting(bytes);
  if (found != down_.end()) {
    emit(bytes, event.key, true);  // a repeat sends the make code again
    return;
  }
  if (const int bit = modifierBit(event.key); bit != 0) {
    // The person's own Shift, Ctrl or Alt: it stays down when a key pressed with it as well
    // comes up.
    for (Down& down : down_) down.modifiers &= ~bit;
    emit(bytes, event.key, true);
    down_.push_back({event.key, sent_, false, 0});
    return;
  }
  const uint64_t now = clock_.nowMs();
  // Shift, Ctrl or Alt that the key's event says are down but that never came as keys of
  // their own (down before the front-end listened) go down now, and up after the key.
  const int missing = event.modifiers & ~modifiersDown();
  if (missing != 0 || modifiersUnseen(now)) {
    // Those, or Shift, Ctrl or Alt that changed a moment ago: the program sees them first.
    pressModifiers(missing, bytes);
    deferred_ = Deferred{event.key, missing, now + kShortestHoldMs, sent_, false};
    return;
  }
  emit(bytes, event.key, true);
  down_.push_back({event.key, sent_, false, 0});
}

void KeyTiming::tap(const PcKey& key, std::vector<uint8_t>& bytes) {
  endHold(clock_.nowMs(), bytes);
  arrive({KeyEvent{key, KeyAction::kPress, 0}, clock_.nowMs(), true}, bytes);
}

void KeyTiming::tapNow(const PcKey& key, std::vector<uint8_t>& bytes) {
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
  for (Down& down : down_) {
    if (down.pressEnd <= mark) down.passed = true;
  }
  if (mark > seen_) seen_ = mark;
  std::erase_if(ups_, [&](const Up& up) { return up.mark <= seen_; });
  if (deferred_ && deferred_->modifiersEnd <= mark) sendDeferred(bytes);
  goOn(bytes);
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
  endHold(now, bytes);
  goOn(bytes);
}

void KeyTiming::releaseAll(std::vector<uint8_t>& bytes) {
  catchUp(bytes);
  releaseWaiting(bytes);
  releaseLegacy(bytes);
  const std::vector<Down> down = std::move(down_);
  down_.clear();
  for (auto last = down.rbegin(); last != down.rend(); ++last) {
    release(last->key, last->modifiers, bytes);
  }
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
  if (gate_ && !line_.empty() && (!next || gate_->deadline < *next)) next = gate_->deadline;
  if (!line_.empty()) {
    // The head of the line waiting for its key's release to be seen.
    for (const Up& up : ups_) {
      const uint64_t end = up.time + kShortestHoldMs;
      if (up.key == line_.front().event.key && up.mark > seen_ && (!next || end < *next)) {
        next = end;
      }
    }
  }
  return next;
}

}  // namespace machine::frontend
