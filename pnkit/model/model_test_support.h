// Helpers of the model's tests: a scratch working directory, files, and
// the bit-for-bit comparison of two measurements.
#ifndef PNKIT_MODEL_MODEL_TEST_SUPPORT_H_
#define PNKIT_MODEL_MODEL_TEST_SUPPORT_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <system_error>

#include "pnkit/model/measurement.h"

namespace pnkit {

// Comparing bits separates 0.0 from -0.0 and lets a NaN equal the same NaN, where == does the
// opposite in both cases. The copy through memcpy avoids reading a double through a pointer to an
// integer, which the language does not allow.
inline uint64_t bits_of(double value) {
  uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// Each test runs in a fresh, empty working directory, so relative names
// hold exactly the dots the test gives them.
class ScratchDirTest : public testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    // create_directory returns false when the name is already taken, so a clash only leads to
    // another pair of random numbers. Any other failure throws and ends the loop.
    for (;;) {
      dir_ = std::filesystem::path(testing::TempDir()) /
             ("pnkit_model_" + std::to_string(random()) + "_" + std::to_string(random()));
      if (std::filesystem::create_directory(dir_)) break;
    }
    // The old directory has to be read before the switch, since TearDown returns to it. The
    // working directory belongs to the whole process, so tests of this fixture cannot run side by
    // side in threads.
    saved_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }

  void TearDown() override {
    // Leave the directory before removing it, because some systems refuse to delete a current
    // directory. The error code form keeps a failed removal from throwing.
    std::filesystem::current_path(saved_cwd_);
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  std::filesystem::path dir_;
  std::filesystem::path saved_cwd_;
};

// Binary mode keeps carriage returns and line feeds as they are on every platform. A file that
// cannot be opened reads as an empty string.
inline std::string read_file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// An existing file is replaced. The stream's destructor flushes and closes it, so the bytes can be
// read back once this returns.
inline void write_file_bytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The settings records of both, in order, word, code, name and value.
inline void expect_same_settings(const Measurement& a, const Measurement& b) {
  // A failed ASSERT leaves only this function, so a caller that goes on has to test the sizes
  // itself.
  ASSERT_EQ(a.settings.size(), b.settings.size());
  for (std::size_t i = 0; i < a.settings.size(); ++i) {
    EXPECT_EQ(a.settings[i].type, b.settings[i].type) << i;
    EXPECT_EQ(a.settings[i].code, b.settings[i].code) << i;
    EXPECT_EQ(a.settings[i].name, b.settings[i].name) << i;
    EXPECT_EQ(a.settings[i].value, b.settings[i].value) << i;
  }
}

// Every field but `path` and `kind`, numbers compared by their bits.
inline void expect_same_measurement(const Measurement& a, const Measurement& b) {
  EXPECT_EQ(a.title, b.title);
  EXPECT_EQ(bits_of(a.carrier_hz), bits_of(b.carrier_hz));
  EXPECT_EQ(a.date_text, b.date_text);
  EXPECT_EQ(bits_of(a.duration_s), bits_of(b.duration_s));
  EXPECT_EQ(bits_of(a.min_scale_dbc_hz), bits_of(b.min_scale_dbc_hz));
  EXPECT_EQ(bits_of(a.max_scale_dbc_hz), bits_of(b.max_scale_dbc_hz));
  EXPECT_EQ(bits_of(a.min_offset_hz), bits_of(b.min_offset_hz));
  EXPECT_EQ(bits_of(a.max_offset_hz), bits_of(b.max_offset_hz));

  expect_same_settings(a, b);
  // Stops here when expect_same_settings gave up on unequal sizes; its early return does not end
  // this function.
  if (a.settings.size() != b.settings.size()) return;

  ASSERT_EQ(a.stages.size(), b.stages.size());
  for (std::size_t i = 0; i < a.stages.size(); ++i) {
    const auto& pa = a.stages[i].points;
    const auto& pb = b.stages[i].points;
    ASSERT_EQ(pa.size(), pb.size()) << "stage " << i;
    // Long stages could flood the log, so at most three differing points are reported one by one
    // and the rest only counted. With 1000 differences there are three point messages and one
    // total.
    std::size_t differences = 0;
    for (std::size_t j = 0; j < pa.size(); ++j)
      if (bits_of(pa[j].offset_hz) != bits_of(pb[j].offset_hz) ||
          bits_of(pa[j].level_dbc_hz) != bits_of(pb[j].level_dbc_hz)) {
        if (++differences <= 3)
          ADD_FAILURE() << "stage " << i << " point " << j << " differs";
      }
    EXPECT_EQ(differences, 0u) << "stage " << i;
  }

  // Equal sizes are required before the loop, which uses one index for both lists.
  ASSERT_EQ(a.spurs.size(), b.spurs.size());
  for (std::size_t i = 0; i < a.spurs.size(); ++i) {
    const SpurRecord& x = a.spurs[i];
    const SpurRecord& y = b.spurs[i];
    EXPECT_EQ(bits_of(x.offset_hz), bits_of(y.offset_hz)) << "spur " << i;
    EXPECT_EQ(bits_of(x.dbc), bits_of(y.dbc)) << "spur " << i;
    EXPECT_EQ(bits_of(x.lower_width_hz), bits_of(y.lower_width_hz)) << "spur " << i;
    EXPECT_EQ(bits_of(x.upper_width_hz), bits_of(y.upper_width_hz)) << "spur " << i;
    EXPECT_EQ(bits_of(x.lower_noise_dbc_hz), bits_of(y.lower_noise_dbc_hz)) << "spur " << i;
    EXPECT_EQ(bits_of(x.upper_noise_dbc_hz), bits_of(y.upper_noise_dbc_hz)) << "spur " << i;
    EXPECT_EQ(x.label, y.label) << "spur " << i;
  }
}

}  // namespace pnkit

#endif  // PNKIT_MODEL_MODEL_TEST_SUPPORT_H_
