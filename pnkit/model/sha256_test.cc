/*
 * Checks the digests against fixed published values, then the properties that such values alone
 * would not show: that cutting the input does not matter, that finish() resets, that the two
 * compression functions agree, and that a file gives the digest of its bytes. Most tests compare
 * hexadecimal text from sha256_hex, so that function is tested along the way; the compression
 * tests compare state words directly. Parts that need SHA instructions are skipped where the
 * processor has none.
 */
#include "pnkit/model/sha256.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "pnkit/model/model_test_support.h"

namespace pnkit {
namespace {

// The examples of the NIST's SHA-256 publication and test vectors.
TEST(Sha256, PublishedTestVectors) {
  struct Case {
    const char* name;
    std::string message;
    const char* digest;
  };
  const Case cases[] = {
      {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"448 bits", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"896 bits",
       "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {"one million a", std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) EXPECT_EQ(sha256_hex(sha256(c.message)), c.digest) << c.name;
}

// Lengths around the padding's edges: the length field fits in the last
// block up to 55 bytes of it, and needs one more block from 56 on.  The
// digests are those of sha256sum.
TEST(Sha256, LengthsAroundTheBlockEdges) {
  struct Case {
    std::size_t length;
    const char* digest;
  };
  // The 0x80 byte and the length take 9 bytes: 55 + 9 fills one block exactly, 56 needs a second,
  // 119 + 9 fills two and 120 needs a third. 63 makes the 0x80 byte itself complete a block.
  const Case cases[] = {
      {55, "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {56, "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
      {63, "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
      {64, "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
      {65, "635361c48bb9eab14198e76ea8ab7f1a41685d6ad62aa9146d301d4f17eb0ae0"},
      {119, "31eba51c313a5c08226adf18d4a359cfdfd8d2e816b13f4af952f7ea6584dcfb"},
      {120, "2f3d335432c70b580af0e8e1b3674a7c020d683aa5f73aaaedfdc55af904c21c"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sha256_hex(sha256(std::string(c.length, 'a'))), c.digest) << c.length << " bytes";
  }
}

TEST(Sha256, BytesAboveSevenBitsAndNul) {
  // The explicit size 3 keeps the leading NUL, which would otherwise end the string at once.
  EXPECT_EQ(sha256_hex(sha256(std::string("\x00\xff\x80", 3))),
            "f742b965f156c10374bc23aea96e3a8aff8facd6fc079defeaa30219ad86f211");
}

TEST(Sha256, PiecesCutAnywhereGiveTheDigestOfTheWhole) {
  const std::string message =
      "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu";
  const std::string whole = sha256_hex(sha256(message));
  // Both bounds are inclusive, so the first, middle and last pieces are each empty in some passes.
  // The message has 112 bytes, so the cuts fall before, on and after the block edge at 64.
  for (std::size_t cut = 0; cut <= message.size(); ++cut) {
    for (std::size_t second = cut; second <= message.size(); second += 13) {
      Sha256 hash;
      hash.update(message.data(), cut);
      hash.update(message.data() + cut, second - cut);
      // An empty piece may come with a null pointer, even while bytes are buffered, and must
      // change nothing.
      hash.update(nullptr, 0);
      hash.update(message.data() + second, message.size() - second);
      ASSERT_EQ(sha256_hex(hash.finish()), whole) << "cut at " << cut << " and " << second;
    }
  }
}

TEST(Sha256, FinishStartsAgain) {
  Sha256 hash;
  hash.update("xyz", 3);
  hash.finish();
  hash.update("abc", 3);
  EXPECT_EQ(sha256_hex(hash.finish()),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Nothing was given since the last finish, so this is the digest of the empty message.
  EXPECT_EQ(sha256_hex(hash.finish()),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

// The one block of "abc" (the message, a 1 bit, zeros, the length 24 in
// bits) through each compression function from the initial state: the
// words of the published digest.
TEST(Sha256, EachCompressionFunctionOnThePublishedBlock) {
  std::uint8_t block[64] = {'a', 'b', 'c', 0x80};
  // The length is big-endian and 24 fits in one byte, so only the last byte of the block is set.
  block[63] = 24;
  const std::uint32_t digest[8] = {0xba7816bf, 0x8f01cfea, 0x414140de, 0x5dae2223,
                                   0xb00361a3, 0x96177a9c, 0xb410ff61, 0xf20015ad};
  const std::uint32_t initial[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                    0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::uint32_t state[8];
  std::copy(initial, initial + 8, state);
  sha256_internal::portable_compress(state, block, 1);
  EXPECT_TRUE(std::equal(state, state + 8, digest)) << "portable";
  if (!sha256_internal::hardware_available()) GTEST_SKIP() << "no SHA instructions here";
  // The functions work in place, so the state has to be set back before the second one runs.
  std::copy(initial, initial + 8, state);
  sha256_internal::hardware_compress(state, block, 1);
  EXPECT_TRUE(std::equal(state, state + 8, digest)) << "hardware";
}

// The two agree on many blocks of bytes of every value, from a state that
// is not the initial one.
TEST(Sha256, HardwareAndPortableAgree) {
  if (!sha256_internal::hardware_available()) GTEST_SKIP() << "no SHA instructions here";
  // 40 blocks, 2560 bytes, filled by a fixed generator so that a failure can be repeated. The
  // bytes come from bits 23 to 30, since the low bits of such a generator repeat after a short
  // period.
  std::vector<std::uint8_t> bytes(64 * 40);
  std::uint32_t x = 12345;
  for (std::uint8_t& b : bytes) {
    x = x * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(x >> 23);
  }
  // Counts above 1 also check that the state is carried from block to block, which the single
  // published block cannot show.
  for (const std::size_t blocks : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{40}}) {
    std::uint32_t portable[8] = {1, 2, 3, 4, 0xfffffffb, 0xfffffffa, 0x80000000, 0x7fffffff};
    std::uint32_t hardware[8];
    // The copy is made before either function runs, since portable is both the start state and the
    // result.
    std::copy(portable, portable + 8, hardware);
    sha256_internal::portable_compress(portable, bytes.data(), blocks);
    sha256_internal::hardware_compress(hardware, bytes.data(), blocks);
    EXPECT_TRUE(std::equal(portable, portable + 8, hardware)) << blocks << " blocks";
  }
}

class Sha256OfFile : public ScratchDirTest {};

TEST_F(Sha256OfFile, TheFileTheReadersOpen) {
  // Written with the ending and asked for without it, so the digest must come from the name the
  // readers would find.
  write_file_bytes("run42.res", "abc");
  Sha256Digest digest{};
  // Stops here on failure, as digest would still be all zeros.
  ASSERT_TRUE(sha256_of_file("run42", digest));
  EXPECT_EQ(sha256_hex(digest), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_FALSE(sha256_of_file("missing.nrv", digest));
  // A directory has to give false, whether it is the opening or the reading that fails.
  EXPECT_FALSE(sha256_of_file(".", digest));
}

TEST_F(Sha256OfFile, LargerThanOneReadBlock) {
  std::string bytes;
  // 300000 bytes take four full reads of 65536 and one of 37856. The pattern repeats every 251
  // bytes, which does not divide the read size, so the reads differ from one another and a lost or
  // swapped one would show.
  for (int i = 0; i < 300000; ++i) bytes += static_cast<char>(i * 7 % 251);
  write_file_bytes("large.csv", bytes);
  Sha256Digest digest{};
  ASSERT_TRUE(sha256_of_file("large.csv", digest));
  // The same bytes hashed in a single update serve as the reference for the digest built up read
  // by read.
  EXPECT_EQ(digest, sha256(bytes));
}

}  // namespace
}  // namespace pnkit
