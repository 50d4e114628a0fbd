/*
 * Turns each fault into a line of text stamped with its time. add() packs a fault into a Parts
 * first; while the log is held that goes into the fixed store, otherwise release() turns whatever
 * was kept into text before the new line is appended. entries() drains the store the same way
 * before handing out the list.
 */
#include "machine/fault_log.h"

#include <algorithm>

namespace machine {

namespace {

std::string stamped(uint64_t millis, const std::string& fault) {
  return "at " + std::to_string(millis) + " ms: " + fault;
}

}  // namespace

void FaultLog::add(const char* format, std::initializer_list<uint64_t> numbers, const char* word) {
  Parts parts;
  parts.millis = clock_.millis();
  parts.format = format;
  // Numbers beyond the three that Parts has room for are dropped; the copy below relies on this
  // bound.
  parts.count = std::min(numbers.size(), parts.numbers.size());
  std::copy_n(numbers.begin(), parts.count, parts.numbers.begin());
  parts.word = word;
  if (held_.load(std::memory_order_relaxed)) {
    if (keptCount_ < kept_.size()) {
      kept_[keptCount_++] = parts;
    } else {
      ++lost_;
    }
    return;
  }
  release();
  entries_.push_back(words(parts));
}

void FaultLog::addText(const std::string& fault) {
  release();
  entries_.push_back(stamped(clock_.millis(), fault));
}

const std::vector<std::string>& FaultLog::entries() const {
  release();
  return entries_;
}

// Const over mutable fields, because entries() has to drain the store too.
void FaultLog::release() const {
  if (held_.load(std::memory_order_relaxed)) return;
  for (std::size_t i = 0; i < keptCount_; ++i) entries_.push_back(words(kept_[i]));
  keptCount_ = 0;
  if (lost_ > 0) {
    entries_.push_back(std::to_string(lost_) +
                       " further faults came while the log was held and were not kept");
    lost_ = 0;
  }
}

std::string FaultLog::words(const Parts& parts) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  std::size_t next = 0;
  for (const char* c = parts.format; *c != '\0'; ++c) {
    if (*c != '%') {
      text += *c;
      continue;
    }
    ++c;
    if (*c == '%') {
      text += '%';
      continue;
    }
    if (*c == 's') {
      if (parts.word != nullptr) text += parts.word;
      continue;
    }
    std::size_t width = 0;
    if (*c == '0') ++c;
    while (*c >= '1' && *c <= '9') width = width * 10 + static_cast<std::size_t>(*c++ - '0');
    if (*c == 'z') ++c;
    const unsigned base = *c == 'X' ? 16 : 10;
    // A format with more conversions than numbers prints 0 for the rest.
    uint64_t value = next < parts.count ? parts.numbers[next] : 0;
    ++next;
    std::string digits;
    do {
      digits.insert(digits.begin(), kDigits[value % base]);
      value /= base;
    } while (value != 0);
    // Padding is with zeros: 0x2F under %04X gives "2F", then "002F". A number wider than the
    // field is not cut.
    if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
    text += digits;
  }
  return stamped(parts.millis, text);
}

}  // namespace machine
