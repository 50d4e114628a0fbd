// A queue of one producer and one consumer on the same thread, safe against a signal handler
// that pushes while the consumer is between two takes: how input reaches the devices.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>

namespace machine {

template <typename Item, std::size_t kSize>
class SignalSafeQueue {
 public:
  // False when the queue is full: the item is not taken.
  bool push(const Item& item) {
    const std::size_t tail = tail_.load(std::memory_order_relaxed);
    const std::size_t next = (tail + 1) % kSize;
    if (next == head_.load(std::memory_order_acquire)) return false;
    items_[tail] = item;
    tail_.store(next, std::memory_order_release);
    return true;
  }

  // False when the queue is empty.
  bool pop(Item& item) {
    const std::size_t head = head_.load(std::memory_order_relaxed);
    if (head == tail_.load(std::memory_order_acquire)) return false;
    item = items_[head];
    head_.store((head + 1) % kSize, std::memory_order_release);
    return true;
  }

  bool empty() const {
    return head_.load(std::memory_order_acquire) == tail_.load(std::memory_order_acquire);
  }

 private:
  std::array<Item, kSize> items_{};
  std::atomic<std::size_t> head_{0};
  std::atomic<std::size_t> tail_{0};
};

}  // namespace machine
