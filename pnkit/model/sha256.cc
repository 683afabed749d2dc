/*
 * Computes SHA-256 digests of memory, of files and of standard input. Bytes go from update()
 * through the 64-byte buffer_, or straight from the caller's memory where a whole block lies
 * there, into compress(), which picks the hardware or the portable function; both change the same
 * eight state words in place. finish() sends the padding through update() as well, then writes out
 * the state and resets the object. Between calls buffered_ stays below 64, and the padding
 * arithmetic relies on that.
 */
#include "pnkit/model/sha256.h"

#include <cstdio>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#endif

#include "driver/conversion.h"
#include "pnkit/model/readers.h"

namespace pnkit {

namespace {

// The first 32 bits of the fractional parts of the cube roots of the first
// 64 primes.
constexpr std::uint32_t K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// The first 32 bits of the fractional parts of the square roots of the
// first 8 primes.
constexpr std::uint32_t INITIAL[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                      0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// n must be from 1 to 31: with 0 the left shift would be by 32, which is undefined for a 32-bit
// value. The rounds use 2 to 25.
std::uint32_t rotr(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

std::uint32_t load_big_endian(const std::uint8_t* p) {
  // Each byte is widened before its shift; as a plain int, a first byte of 0x80 or more would be
  // shifted into the sign bit.
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

}  // namespace

namespace sha256_internal {

void portable_compress(std::uint32_t state[8], const std::uint8_t* blocks, std::size_t count) {
  for (; count > 0; --count, blocks += 64) {
    std::uint32_t w[64];
    for (int t = 0; t < 16; ++t) w[t] = load_big_endian(blocks + 4 * t);
    // Each new word needs only earlier ones, so the order is ascending: w[16] comes from w[0],
    // w[1], w[9] and w[14]. The sums wrap modulo 2^32, as the algorithm requires.
    for (int t = 16; t < 64; ++t) {
      const std::uint32_t s0 = rotr(w[t - 15], 7) ^ rotr(w[t - 15], 18) ^ (w[t - 15] >> 3);
      const std::uint32_t s1 = rotr(w[t - 2], 17) ^ rotr(w[t - 2], 19) ^ (w[t - 2] >> 10);
      w[t] = w[t - 16] + s0 + w[t - 7] + s1;
    }
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (int t = 0; t < 64; ++t) {
      const std::uint32_t sum1 = rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25);
      const std::uint32_t choose = (e & f) ^ (~e & g);
      const std::uint32_t t1 = h + sum1 + choose + K[t] + w[t];
      const std::uint32_t sum0 = rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22);
      const std::uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
      const std::uint32_t t2 = sum0 + majority;
      // The words move down from h to a so that each is read before it is overwritten; e takes the
      // old d before d takes c.
      h = g;
      g = f;
      f = e;
      e = d + t1;
      d = c;
      c = b;
      b = a;
      a = t1 + t2;
    }
    // Adding the state from before the block chains the blocks: the next one starts from this sum.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
  }
}

#if defined(__x86_64__) || defined(__i386__)

// By CPUID itself: clang's __builtin_cpu_supports knows no "sha".  SSE4.1
// is bit 19 of ECX of leaf 1, SHA bit 29 of EBX of leaf 7.
bool hardware_available() {
  // The processor is asked once, at the first call; later calls read the stored answer.
  static const bool available = [] {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & (1u << 19))) return false;
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
    return (b & (1u << 29)) != 0;
  }();
  return available;
}

// Four rounds an instruction pair: SHA256RNDS2 does two rounds on the state
// split as ABEF and CDGH, taking the two words of message plus constant in
// the low half of its third operand; SHA256MSG1 and SHA256MSG2 extend the
// message schedule four words at a time.
__attribute__((target("sha,sse4.1"))) void hardware_compress(std::uint32_t state[8],
                                                              const std::uint8_t* blocks,
                                                              std::size_t count) {
  // Bytes of each 32-bit word reversed: the message is big-endian.
  const __m128i byte_swap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
  const __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state));
  const __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4));
  // Names list the lanes from high to low, so loading a, b, c, d gives dcba. 0xB1 swaps
  // neighbouring lanes and 0x1B reverses all four; the align and the blend then pick the halves AB
  // with EF and CD with GH.
  const __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
  const __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
  __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
  __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);
  for (; count > 0; --count, blocks += 64) {
    const __m128i abef_before = abef;
    const __m128i cdgh_before = cdgh;
    // w[i % 4] holds the words 4i - 16 to 4i - 13 when the group i of
    // four words is made from the four groups before it.
    __m128i w[4];
    for (int i = 0; i < 16; ++i) {
      __m128i words;
      if (i < 4) {
        words = _mm_shuffle_epi8(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks + 16 * i)), byte_swap);
      } else {
        // Words 4i - 7 to 4i - 4 straddle the last two groups, so they are cut out one word in:
        // for i = 4, words 9 to 12 from the groups 4 to 7 shifted out of 8 to 11 and 12 to 15.
        const __m128i w_minus_7 = _mm_alignr_epi8(w[(i + 3) % 4], w[(i + 2) % 4], 4);
        words = _mm_sha256msg2_epu32(
            _mm_add_epi32(_mm_sha256msg1_epu32(w[i % 4], w[(i + 1) % 4]), w_minus_7),
            w[(i + 3) % 4]);
      }
      // The oldest group is replaced only now, after its words have gone into the new ones.
      w[i % 4] = words;
      __m128i input =
          _mm_add_epi32(words, _mm_loadu_si128(reinterpret_cast<const __m128i*>(K + 4 * i)));
      // Two rounds turn the old ABEF into the new CDGH, so only the new ABEF is computed, and it
      // lands in cdgh. The second instruction swaps the roles back, and both names are true again
      // at the end of the pass.
      cdgh = _mm_sha256rnds2_epu32(cdgh, abef, input);
      input = _mm_shuffle_epi32(input, 0x0E);
      abef = _mm_sha256rnds2_epu32(abef, cdgh, input);
    }
    abef = _mm_add_epi32(abef, abef_before);
    cdgh = _mm_add_epi32(cdgh, cdgh_before);
  }
  // Undoes the split made before the loop, so that state is again a to h in memory order, as
  // portable_compress leaves it.
  const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
  const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_blend_epi16(feba, dchg, 0xF0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), _mm_alignr_epi8(dchg, feba, 8));
}

#else

bool hardware_available() { return false; }

void hardware_compress(std::uint32_t state[8], const std::uint8_t* blocks, std::size_t count) {
  portable_compress(state, blocks, count);
}

#endif

}  // namespace sha256_internal

Sha256::Sha256() : buffered_(0), total_bytes_(0) {
  std::memcpy(state_, INITIAL, sizeof state_);
}

// Hands over the whole run of blocks at once, so the hardware path rearranges the state once per
// run and not once per block.
void Sha256::compress(const std::uint8_t* blocks, std::size_t count) {
  if (sha256_internal::hardware_available()) {
    sha256_internal::hardware_compress(state_, blocks, count);
  } else {
    sha256_internal::portable_compress(state_, blocks, count);
  }
}

void Sha256::update(const void* data, std::size_t size) {
  if (size == 0) return;  // data may be null then
  const std::uint8_t* bytes = static_cast<const std::uint8_t*>(data);
  total_bytes_ += size;
  if (buffered_ > 0) {
    // Fills the buffer at most to its end. With 60 bytes held and 10 arriving, 4 complete the
    // block and the other 6 are buffered below.
    const std::size_t take = size < 64 - buffered_ ? size : 64 - buffered_;
    std::memcpy(buffer_ + buffered_, bytes, take);
    buffered_ += take;
    bytes += take;
    size -= take;
    // The input is used up and the block is still partial; going on would set buffered_ to 0 and
    // lose it.
    if (buffered_ < 64) return;
    compress(buffer_, 1);
    buffered_ = 0;
  }
  const std::size_t whole_blocks = size / 64;
  if (whole_blocks > 0) compress(bytes, whole_blocks);
  bytes += whole_blocks * 64;
  size -= whole_blocks * 64;
  if (size > 0) std::memcpy(buffer_, bytes, size);
  buffered_ = size;
}

Sha256Digest Sha256::finish() {
  // The message, a 1 bit, zeros to 56 bytes of the last block, and the
  // length in bits as a 64-bit big-endian number.
  const std::uint64_t total_bits = total_bytes_ * 8;
  // The length is taken above, before this, because the padding goes through update() and raises
  // total_bytes_ too.
  const std::uint8_t one_bit = 0x80;
  update(&one_bit, 1);
  const std::uint8_t zeros[64] = {};
  // Leaves exactly 8 bytes free in the last block. A 3-byte message has 4 bytes buffered and gets
  // 52 zeros; a 56-byte one has 57 and gets 63, which spill into a second block.
  update(zeros, buffered_ <= 56 ? 56 - buffered_ : 64 + 56 - buffered_);
  std::uint8_t length[8];
  for (int i = 0; i < 8; ++i) length[i] = static_cast<std::uint8_t>(total_bits >> (56 - 8 * i));
  // These 8 bytes complete the block, so update() compresses it and state_ is final.
  update(length, sizeof length);

  Sha256Digest digest;
  for (int i = 0; i < 8; ++i) {
    digest[4 * i] = static_cast<std::uint8_t>(state_[i] >> 24);
    digest[4 * i + 1] = static_cast<std::uint8_t>(state_[i] >> 16);
    digest[4 * i + 2] = static_cast<std::uint8_t>(state_[i] >> 8);
    digest[4 * i + 3] = static_cast<std::uint8_t>(state_[i]);
  }
  *this = Sha256();
  return digest;
}

Sha256Digest sha256(const void* data, std::size_t size) {
  Sha256 hash;
  hash.update(data, size);
  return hash.finish();
}

Sha256Digest sha256(const std::string& bytes) { return sha256(bytes.data(), bytes.size()); }

// digest is written only on success; after false it holds what the caller had in it.
bool sha256_of_file(const std::string& path, Sha256Digest& digest) {
  if (path == "-") {
    const char* data = nullptr;
    std::size_t size = 0;
    if (!standard_input_as_read(data, size)) return false;
    digest = sha256(data, size);
    return true;
  }
  char opened[INPUT_PATH_CHARS];
  std::FILE* stream = open_result_file(path.c_str(), opened);
  if (stream == nullptr) return false;
  Sha256 hash;
  char block[1 << 16];
  std::size_t got = 0;
  while ((got = std::fread(block, 1, sizeof block, stream)) > 0) hash.update(block, got);
  // fread gives 0 both at the end and on an error, so the stream's error flag has to tell them
  // apart, and before fclose ends the stream.
  const bool failed = std::ferror(stream) != 0;
  std::fclose(stream);
  if (failed) return false;
  digest = hash.finish();
  return true;
}

std::string sha256_hex(const Sha256Digest& digest) {
  static const char DIGITS[] = "0123456789abcdef";
  std::string text;
  text.reserve(64);
  for (const std::uint8_t byte : digest) {
    // The high half comes first: 0xba gives "ba".
    text += DIGITS[byte >> 4];
    text += DIGITS[byte & 0x0f];
  }
  return text;
}

}  // namespace pnkit
