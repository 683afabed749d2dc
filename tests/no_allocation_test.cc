// A conversion run allocates no memory: this binary replaces the global
// allocation functions by counting ones and runs whole conversions with the
// counter armed only around run_pnxfer.  GoogleTest and the test's own
// preparation allocate freely outside that window.
//
// The replacement applies to everything linked into a binary, so this test
// is a binary of its own.  It sees C++ allocations (operator new and
// delete in every form); what the C library allocates inside fopen is not
// seen here.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#ifdef _WIN32
#include <malloc.h>
#endif

#include "tests/largest_fixture.h"
#include "driver/conversion_store.h"
#include "driver/driver.h"
#include "tests/res_fixture.h"

namespace {

std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
std::atomic<long> deallocations{0};

void* counted_allocate(std::size_t size) {
  if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1);
  return std::malloc(size ? size : 1);
}

void counted_free(void* p) {
  if (p && counting.load(std::memory_order_relaxed)) deallocations.fetch_add(1);
  std::free(p);
}

void* counted_allocate_aligned(std::size_t size, std::align_val_t align) {
  if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1);
  const std::size_t alignment = static_cast<std::size_t>(align);
  const std::size_t rounded = ((size ? size : 1) + alignment - 1) / alignment * alignment;
#ifdef _WIN32
  return _aligned_malloc(rounded, alignment);
#else
  return std::aligned_alloc(alignment, rounded);
#endif
}

void counted_free_aligned(void* p) {
  if (p && counting.load(std::memory_order_relaxed)) deallocations.fetch_add(1);
#ifdef _WIN32
  _aligned_free(p);
#else
  std::free(p);
#endif
}

}  // namespace

void* operator new(std::size_t size) {
  if (void* p = counted_allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  if (void* p = counted_allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return counted_allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return counted_allocate(size);
}
void* operator new(std::size_t size, std::align_val_t align) {
  if (void* p = counted_allocate_aligned(size, align)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t align) {
  if (void* p = counted_allocate_aligned(size, align)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
  return counted_allocate_aligned(size, align);
}
void* operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
  return counted_allocate_aligned(size, align);
}

void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { counted_free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { counted_free(p); }
void operator delete(void* p, std::align_val_t) noexcept { counted_free_aligned(p); }
void operator delete[](void* p, std::align_val_t) noexcept { counted_free_aligned(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { counted_free_aligned(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
  counted_free_aligned(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  counted_free_aligned(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  counted_free_aligned(p);
}

namespace {

struct AllocationCount {
  long allocations;
  long deallocations;
};

// Runs `pnxfer <args...>` over a zeroed store with the counter armed only
// for the run itself.  The argument texts are made before arming.
AllocationCount run_counted(const std::vector<std::string>& args, int* exit_status) {
  std::vector<std::string> texts = args;
  texts.insert(texts.begin(), "pnxfer");
  std::vector<char*> argv;
  for (std::string& t : texts) argv.push_back(&t[0]);
  argv.push_back(nullptr);
  reset_conversion_store();

  allocations = 0;
  deallocations = 0;
  counting = true;
  const int status = run_pnxfer(static_cast<int>(texts.size()), argv.data());
  counting = false;

  *exit_status = status;
  return {allocations.load(), deallocations.load()};
}

// A small file: one FFT row of plain noise, no extension block.
ResFixture small_fixture() {
  ResFixture f;
  f.ff1 = f.ff2 = 0;
  f.fft_tags[0].first_bin = 1;
  f.fft_tags[0].last_bin = 400;
  f.fft_tags[0].start_hz = 0;
  f.fft_tags[0].stop_hz = 100;
  for (int16_t& w : f.fft_rows[0]) w = noise_word(-120.0);
  return f;
}

class NoAllocationTest : public testing::Test {
 protected:
  void SetUp() override {
    reset_conversion_store();
    // Parameterised tests have a '/' in their names.
    std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& ch : name)
      if (ch == '/') ch = '_';
    dir_ = std::filesystem::path(testing::TempDir()) / ("pnxfer_no_allocation_" + name);
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  std::string path(const char* name) const { return (dir_ / name).string(); }

  std::filesystem::path dir_;
};

// The counter itself: an allocation inside the window is seen, one outside
// it is not.
std::vector<int>* volatile escaped_vector;

TEST(AllocationCounterTest, CountsOnlyInsideTheWindow) {
  allocations = 0;
  deallocations = 0;
  escaped_vector = new std::vector<int>(100);  // two allocations, not counted
  counting = true;
  delete escaped_vector;                        // two deallocations
  escaped_vector = new std::vector<int>(100);  // two allocations
  counting = false;
  delete escaped_vector;
  EXPECT_EQ(allocations.load(), 2);
  EXPECT_EQ(deallocations.load(), 2);
}

TEST_F(NoAllocationTest, LargestFileConvertsWithoutAllocating) {
  const std::vector<uint8_t> bytes = build_res(make_largest_fixture());
  ASSERT_EQ(bytes.size(), 33449u);
  ASSERT_TRUE(write_bytes(path("largest.res"), bytes));

  int status = -1;
  const AllocationCount count =
      run_counted({path("largest.res"), path("largest.nrv")}, &status);

  EXPECT_EQ(status, 0);
  EXPECT_EQ(count.allocations, 0);
  EXPECT_EQ(count.deallocations, 0);
  std::error_code error;
  EXPECT_GT(std::filesystem::file_size(path("largest.nrv"), error), 0u);
  EXPECT_FALSE(error) << error.message();
}

// Other paths through the driver: the ".res" fallback and each failure
// that ends a run early.
struct PathCase {
  const char* name;
  const char* input_written;  // file made before the run, or nullptr
  bool truncated;             // written without its last tag bytes
  const char* input_argument;
  const char* output_argument;  // inside the test directory unless it has a '/'
  int expected_status;
};

void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

class NoAllocationPathTest : public NoAllocationTest,
                             public testing::WithParamInterface<PathCase> {};

TEST_P(NoAllocationPathTest, RunAllocatesNothing) {
  const PathCase& c = GetParam();
  if (c.input_written) {
    std::vector<uint8_t> bytes = build_res(small_fixture());
    if (c.truncated) bytes.resize(bytes.size() - 100);
    ASSERT_TRUE(write_bytes(path(c.input_written), bytes));
  }
  const std::string output = std::string(c.output_argument).find('/') != std::string::npos
                                 ? (dir_ / c.output_argument).string()
                                 : path(c.output_argument);

  int status = -1;
  const AllocationCount count = run_counted({path(c.input_argument), output}, &status);

  EXPECT_EQ(status, c.expected_status);
  EXPECT_EQ(count.allocations, 0);
  EXPECT_EQ(count.deallocations, 0);
}

INSTANTIATE_TEST_SUITE_P(
    DriverPaths, NoAllocationPathTest,
    testing::Values(PathCase{"SmallFile", "small.res", false, "small.res", "small.nrv", 0},
                    PathCase{"ResSuffixAppended", "small.res", false, "small", "small.nrv", 0},
                    PathCase{"MissingInput", nullptr, false, "missing.res", "out.nrv", 1},
                    PathCase{"ShortFile", "short.res", true, "short.res", "out.nrv", 1},
                    PathCase{"OutputCannotBeCreated", "small.res", false, "small.res",
                             "no_such_directory/out.nrv", 1}),
    [](const testing::TestParamInfo<PathCase>& info) { return std::string(info.param.name); });

}  // namespace
