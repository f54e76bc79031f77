// The generator all workers share while they prepare: one 32-bit linear
// congruential state, 1 at program start and never reseeded. Every draw is
// indivisible; the workers share one sequence in whatever order they draw.
#ifndef QUILLAVERDIN_TEST_RANDOM_POOL_H
#define QUILLAVERDIN_TEST_RANDOM_POOL_H

#include <atomic>
#include <cstdint>

extern std::atomic<std::uint32_t> random_state;

// The next value, 0 to 32767.
int draw_random();

// Fills count bytes, each the low 8 bits of one draw, with count
// consecutive draws of the shared sequence taken in one indivisible step.
void draw_random_bytes(unsigned char* out, std::uint32_t count);

#endif  // QUILLAVERDIN_TEST_RANDOM_POOL_H
