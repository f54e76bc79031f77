#include "random_pool.h"

std::atomic<std::uint32_t> random_state{1};

namespace {

constexpr std::uint32_t kMultiplier = 214013u;
constexpr std::uint32_t kIncrement = 2531011u;

// One step, and n steps composed into one: state -> scale * state + shift.
// Lets a worker reserve a whole run of draws with a single exchange.
struct Step {
  std::uint32_t scale;
  std::uint32_t shift;
};

Step compose(Step first, Step then) {
  return {then.scale * first.scale, then.scale * first.shift + then.shift};
}

Step steps(std::uint32_t count) {
  Step total{1u, 0u};
  Step power{kMultiplier, kIncrement};
  for (; count != 0; count >>= 1) {
    if (count & 1u) total = compose(total, power);
    power = compose(power, power);
  }
  return total;
}

int value_of(std::uint32_t state) {
  return static_cast<int>((state >> 16) & 0x7FFFu);
}

// Advances the shared state by count draws at once; returns the state the
// reserved run starts from.
std::uint32_t reserve(std::uint32_t count) {
  const Step jump = steps(count);
  std::uint32_t before = random_state.load(std::memory_order_relaxed);
  while (!random_state.compare_exchange_weak(before,
                                             jump.scale * before + jump.shift,
                                             std::memory_order_relaxed)) {
  }
  return before;
}

}  // namespace

int draw_random() {
  return value_of(kMultiplier * reserve(1) + kIncrement);
}

void draw_random_bytes(unsigned char* out, std::uint32_t count) {
  std::uint32_t state = reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    state = kMultiplier * state + kIncrement;
    out[i] = static_cast<unsigned char>(value_of(state));
  }
}
