/*
 * Turns key events into scan code bytes along one of two paths chosen by `realReleases_`. With
 * releases, `down_` lists the keys that are down and each event gives its bytes at once. Without
 * them, `held_` keeps the one key assumed down, and `expire` must be called with the clock to let
 * it go.
 */
#include "machine/terminal/key_translator.h"

#include <algorithm>
#include <array>

namespace machine::terminal {

namespace {

struct ModifierKey {
  int bit;
  PcKey key;
};

// Pressed in this order and released in reverse, so the modifiers nest around the key: Ctrl,
// Shift, key down, then key, Shift, Ctrl up.
constexpr std::array<ModifierKey, 3> kModifierKeys = {{
    {modifier::kCtrl, {kScanCtrl, false}},
    {modifier::kShift, {kScanLeftShift, false}},
    {modifier::kAlt, {kScanAlt, false}},
}};

}  // namespace

void appendScanCode(std::vector<uint8_t>& bytes, const PcKey& key, bool down) {
  if (key.extended) bytes.push_back(kScanExtendedPrefix);
  bytes.push_back(down ? key.code : static_cast<uint8_t>(key.code | kScanBreakBit));
}

void KeyTranslator::key(const InputEvent& event, uint64_t nowMs, std::vector<uint8_t>& bytes) {
  if (realReleases_) {
    const auto found = std::find(down_.begin(), down_.end(), event.key);
    if (event.action == KeyAction::kRelease) {
      // A release of a key we never saw go down (it went down before we listened) is
      // passed over.
      if (found == down_.end()) return;
      down_.erase(found);
      appendScanCode(bytes, event.key, false);
      return;
    }
    // A repeat finds its key listed already; a second entry would outlive the single release.
    if (found == down_.end()) down_.push_back(event.key);
    appendScanCode(bytes, event.key, true);  // a repeat sends the make code again
    return;
  }
  if (event.action == KeyAction::kRelease) return;
  // The modifiers must match too, since a change needs its own make and break codes.
  if (held_ && held_->key == event.key && held_->modifiers == event.modifiers) {
    appendScanCode(bytes, event.key, true);
    // A press at 1000 ms is due up at 1500; a repeat at 1450 moves that to 1550.
    held_->deadline = nowMs + kRepeatHoldMs;
    return;
  }
  releaseHeld(bytes);
  for (const ModifierKey& modifier : kModifierKeys) {
    if ((event.modifiers & modifier.bit) != 0) appendScanCode(bytes, modifier.key, true);
  }
  appendScanCode(bytes, event.key, true);
  held_ = Held{event.key, event.modifiers, nowMs + kFirstHoldMs};
}

void KeyTranslator::releaseHeld(std::vector<uint8_t>& bytes) {
  if (!held_) return;
  appendScanCode(bytes, held_->key, false);
  for (auto modifier = kModifierKeys.rbegin(); modifier != kModifierKeys.rend(); ++modifier) {
    if ((held_->modifiers & modifier->bit) != 0) appendScanCode(bytes, modifier->key, false);
  }
  held_.reset();
}

void KeyTranslator::expire(uint64_t nowMs, std::vector<uint8_t>& bytes) {
  if (held_ && nowMs >= held_->deadline) releaseHeld(bytes);
}

void KeyTranslator::releaseAll(std::vector<uint8_t>& bytes) {
  releaseHeld(bytes);
  // Last pressed goes up first. Without releases `down_` gains no entries, so both modes share
  // this method.
  for (auto key = down_.rbegin(); key != down_.rend(); ++key) appendScanCode(bytes, *key, false);
  down_.clear();
}

std::optional<uint64_t> KeyTranslator::nextDeadline() const {
  if (!held_) return std::nullopt;
  return held_->deadline;
}

}  // namespace machine::terminal
