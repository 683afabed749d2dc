// clear_conversion_store leaves a store as zero as it was before a
// conversion, whatever the conversion wrote: after a whole file, a file
// whose last rows yield no point, one cut short and bytes of no meaning.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "driver/conversion.h"
#include "driver/conversion_store.h"
#include "driver/file_system.h"
#include "driver/messages.h"
#include "tests/largest_fixture.h"
#include "tests/res_fixture.h"

namespace {

struct Input {
  std::string name;
  std::vector<uint8_t> bytes;
};

std::vector<Input> inputs() {
  std::vector<Input> list;
  const ResFixture largest = make_largest_fixture();
  list.push_back({"largest", build_res(largest)});

  // The upper rows only, one RF row, and an offset limit that cuts the
  // later rows to nothing (a segment begun and not kept).
  ResFixture cut = largest;
  set_indices(cut, 12, 14, 0, 0);
  cut.rfa_bins_used = 400;
  cut.has_extension = true;
  cut.extension_values[14] = 2e3;
  list.push_back({"offset limit", build_res(cut)});

  std::vector<uint8_t> short_file = build_res(largest);
  short_file.resize(short_file.size() / 2);
  list.push_back({"cut short", short_file});

  std::mt19937 random(20261224);
  for (int i = 0; i < 4; ++i) {
    std::vector<uint8_t> noise(1399 + 8000 * i);
    for (uint8_t& byte : noise) byte = static_cast<uint8_t>(random());
    list.push_back({"random " + std::to_string(i), noise});
  }
  return list;
}

void drop_message(void*, const char*, std::va_list) {}

TEST(ClearConversionStore, LeavesTheStoreZeroAfterEveryKindOfConversion) {
  std::unique_ptr<ConversionStore> store(new ConversionStore());
  std::unique_ptr<ConversionStore> zero(new ConversionStore());
  set_error_sink(drop_message, nullptr);
  for (const Input& input : inputs()) {
    std::FILE* stream = open_bytes_for_reading(reinterpret_cast<const char*>(input.bytes.data()),
                                               input.bytes.size());
    ASSERT_NE(stream, nullptr) << input.name;
    int32_t points = 0;
    convert_result_file(stream, input.name.c_str(), &points, *store);
    if (input.name == "largest") {
      EXPECT_GT(points, 10000);
    }
    clear_conversion_store(*store);
    EXPECT_EQ(std::memcmp(store.get(), zero.get(), sizeof(ConversionStore)), 0) << input.name;
  }
  set_error_sink(nullptr, nullptr);
}

}  // namespace
