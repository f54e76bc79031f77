#include <emmintrin.h>

#include "test/disk_test.h"
#include "test/fill_copy.h"

void copy_block_for_device(unsigned char* destination,
                           const unsigned char* source) {
  // Streaming stores skip loading each destination line before
  // overwriting it, and leave the cache to the pool.
  for (int at = 0; at < kBlockSize; at += 64) {
    const auto* from = reinterpret_cast<const __m128i*>(source + at);
    auto* to = reinterpret_cast<__m128i*>(destination + at);
    const __m128i w0 = _mm_loadu_si128(from);
    const __m128i w1 = _mm_loadu_si128(from + 1);
    const __m128i w2 = _mm_loadu_si128(from + 2);
    const __m128i w3 = _mm_loadu_si128(from + 3);
    _mm_stream_si128(to, w0);
    _mm_stream_si128(to + 1, w1);
    _mm_stream_si128(to + 2, w2);
    _mm_stream_si128(to + 3, w3);
  }
  // Streaming stores are weakly ordered: drain them before the write.
  _mm_sfence();
}
