// SHA-256 (FIPS 180-4) of a file's bytes: what names an input of a derived
// curve in its provenance, whatever the file is called.
//
// A small implementation of its own: the Debian packages that give one
// (OpenSSL, libgcrypt, Crypto++, libsodium) are whole cryptographic
// libraries, most without a static mingw-w64 build, and libgcrypt's is
// LGPL, which a single statically linked program cannot take in as it
// takes in the rest.  A digest for naming files needs none of their
// hardening.
#ifndef PNKIT_MODEL_SHA256_H_
#define PNKIT_MODEL_SHA256_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace pnkit {

using Sha256Digest = std::array<std::uint8_t, 32>;

// The hash of bytes given in any number of pieces: the digest of the whole
// does not depend on where they were cut.
class Sha256 {
 public:
  Sha256();
  void update(const void* data, std::size_t size);
  // The digest of everything given since construction or the last finish;
  // the object starts again afterwards.
  Sha256Digest finish();

 private:
  void compress(const std::uint8_t* blocks, std::size_t count);

  std::uint32_t state_[8];
  std::uint8_t buffer_[64];
  std::size_t buffered_;
  std::uint64_t total_bytes_;
};

Sha256Digest sha256(const void* data, std::size_t size);
Sha256Digest sha256(const std::string& bytes);

// The digest of the file a reader opens for `path` (read_measurement: the
// name, or without a '.' in it, the name with ".res" or ".RES"); for "-",
// the bytes read_measurement read from standard input.  False when it
// cannot be opened or read; prints nothing.
bool sha256_of_file(const std::string& path, Sha256Digest& digest);

// The compression function on `count` blocks of 64 bytes, by the
// processor's SHA instructions where it has them (x86 SHA extensions),
// otherwise by plain integer arithmetic; both exposed to be tested against
// each other.  sha256_hardware_compress exists only where
// sha256_hardware_available() can be true.
namespace sha256_internal {
void portable_compress(std::uint32_t state[8], const std::uint8_t* blocks, std::size_t count);
bool hardware_available();
void hardware_compress(std::uint32_t state[8], const std::uint8_t* blocks, std::size_t count);
}  // namespace sha256_internal

// The 64 lower-case hexadecimal digits of a digest, as sha256sum writes
// them.
std::string sha256_hex(const Sha256Digest& digest);

}  // namespace pnkit

#endif  // PNKIT_MODEL_SHA256_H_
