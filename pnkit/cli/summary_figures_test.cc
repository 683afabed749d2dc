// pnkit summary's figures against those of info, spot and jitter: the
// built program run on 50 files of the three kinds (result files, their
// phase-noise files and CSV tables), each figure of the summary's JSON row
// equal to the one the subcommand of its own gives for the file.
//
// Runs the program (PNKIT_PROGRAM) through the shell: POSIX builds only.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/largest_fixture.h"
#include "tests/res_fixture.h"

#ifndef PNKIT_PROGRAM
#error "PNKIT_PROGRAM names the pnkit program under test"
#endif
#ifndef PNKIT_SAMPLE
#error "PNKIT_SAMPLE names the bundled sample"
#endif

namespace {

using Json = nlohmann::json;

// The standard output of a shell command; its exit status in `status`.
std::string run(const std::string& command, int& status) {
  std::string out;
  std::FILE* pipe = popen(("( " + command + " ) 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[65536];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  status = pclose(pipe);
  return out;
}

Json run_json(const std::string& arguments) {
  int status = 0;
  const std::string out = run(std::string("'") + PNKIT_PROGRAM + "' " + arguments, status);
  Json document = Json::parse(out, nullptr, false);
  EXPECT_FALSE(document.is_discarded()) << arguments << ": " << out.substr(0, 200);
  return document;
}

// The folder of fixtures: 40 result files cut from the largest fixture
// (1 to 15 FFT rows, 0 to 9 RF rows, some without a carrier), the bundled
// sample, 5 of them as phase-noise files and 4 as CSV tables.
std::vector<std::string> make_fixtures(const std::string& dir) {
  std::vector<std::string> paths;
  const ResFixture largest = make_largest_fixture();
  for (int i = 0; i < 40; ++i) {
    ResFixture f = largest;
    const int fft_rows = 1 + (5 * i) % 15;
    const int rf_rows = 3 * (i % 4);
    set_indices(f, static_cast<int16_t>(15 - fft_rows), 14,
                static_cast<int16_t>(rf_rows > 0 ? 0 : -1), static_cast<int16_t>(rf_rows - 1));
    f.carrier_hz = i % 9 == 4 ? std::nan("") : 5e6 * (1 + i % 11);
    f.title = "FIGURES " + std::to_string(i % 7);
    f.start_time.minute = static_cast<uint8_t>(i);
    char name[32];
    std::snprintf(name, sizeof name, "/run%02d.res", i);
    EXPECT_TRUE(write_bytes(dir + name, build_res(f))) << name;
    paths.push_back(dir + name);
  }
  int status = 0;
  run("cp '" + std::string(PNKIT_SAMPLE) + "' '" + dir + "/sample.res'", status);
  paths.push_back(dir + "/sample.res");
  const std::string pnkit = std::string("'") + PNKIT_PROGRAM + "'";
  for (int i = 0; i < 5; ++i) {
    const std::string from = paths[static_cast<std::size_t>(7 * i + 1)];
    const std::string to = dir + "/conv" + std::to_string(i) + ".nrv";
    run(pnkit + " convert '" + from + "' -o '" + dir + "/nrv'", status);
    run("mv '" + dir + "/nrv/" + from.substr(dir.size() + 1, 5) + ".nrv' '" + to + "'", status);
    paths.push_back(to);
  }
  for (int i = 0; i < 4; ++i) {
    const std::string to = dir + "/table" + std::to_string(i) + ".csv";
    run(pnkit + " csv '" + paths[static_cast<std::size_t>(9 * i + 2)] + "' -o '" + to + "'",
        status);
    paths.push_back(to);
  }
  run("rmdir '" + dir + "/nrv'", status);
  return paths;
}

const char* const AT[] = {"1", "10", "100", "1000", "10000", "100000", "1000000", "10000000"};
struct BandText {
  const char* option;
  const char* column;
};
const BandText BANDS[] = {{"12k:20M", "12000_hz_to_20000000_hz"},
                          {"1k:10M", "1000_hz_to_10000000_hz"},
                          {"100:1M", "100_hz_to_1000000_hz"}};

TEST(SummaryFigures, EqualThoseOfInfoSpotAndJitterOnFiftyFiles) {
  char pattern[] = "/tmp/pnkit_summary_figures.XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  const std::vector<std::string> paths = make_fixtures(dir);
  ASSERT_EQ(paths.size(), 50u);

  std::string bands;
  for (const BandText& band : BANDS) bands += std::string(" --band ") + band.option;
  int status = 0;
  run(std::string("'") + PNKIT_PROGRAM + "' summary" + bands + " -o '" + dir + "/table.json' '" +
          dir + "'",
      status);
  const Json rows = Json::parse(run("cat '" + dir + "/table.json'", status), nullptr, false);
  ASSERT_TRUE(rows.is_array());
  // The table is written into the folder only after the walk.
  ASSERT_EQ(rows.size(), paths.size());

  std::size_t spot_levels = 0;
  std::size_t band_figures = 0;
  for (const Json& row : rows) {
    const std::string path = row["path"];
    SCOPED_TRACE(path);
    ASSERT_EQ(row["error"], "");
    const Json info = run_json("info --json '" + path + "'")[0];
    EXPECT_EQ(row["kind"], info["kind"]);
    EXPECT_EQ(row["title"], info["title"]);
    EXPECT_EQ(row["date"], info["date"]);
    EXPECT_EQ(row["carrier_hz"], info["carrier_hz"]);
    EXPECT_EQ(row["min_offset_hz"], info["min_offset_hz"]);
    EXPECT_EQ(row["max_offset_hz"], info["max_offset_hz"]);
    EXPECT_EQ(row["spurs"], info["spurs"]);
    EXPECT_EQ(row["stages"], info["stages"].size());
    std::size_t points = 0;
    for (const Json& stage : info["stages"]) points += stage["points"].get<std::size_t>();
    EXPECT_EQ(row["points"], points);

    // spot: a level at each offset inside the curve, none outside it.
    std::string at;
    for (const char* hz : AT) at += (at.empty() ? "" : ",") + std::string(hz);
    const Json spot = run_json("spot --json --at " + at + " '" + path + "'")[0];
    for (const char* hz : AT) {
      const Json& level = row[std::string("L_dbc_hz_at_") + hz + "_hz"];
      const Json* found = nullptr;
      for (const Json& p : spot["points"]) {
        if (p["offset_hz"] == std::atof(hz)) found = &p["level_dbc_hz"];
      }
      if (found == nullptr) {
        EXPECT_TRUE(level.is_null()) << hz << " Hz: " << level;
      } else {
        EXPECT_EQ(level, *found) << hz << " Hz";
        ++spot_levels;
      }
    }

    // jitter: the figures of a band the curve covers whole; none for a
    // band it does not (jitter clips it, or refuses it).
    for (const BandText& band : BANDS) {
      const Json jitter = run_json(std::string("jitter --json --band ") + band.option + " '" +
                                   path + "'")[0];
      const Json& integrated = row[std::string("integrated_dbc_") + band.column];
      const Json& rms_jitter = row[std::string("rms_jitter_s_") + band.column];
      const bool whole = jitter.contains("bands") && !jitter["bands"][0]["clipped"].get<bool>();
      if (!whole) {
        EXPECT_TRUE(integrated.is_null()) << band.option;
        EXPECT_TRUE(rms_jitter.is_null()) << band.option;
        continue;
      }
      EXPECT_EQ(integrated, jitter["bands"][0]["integrated_dbc"]) << band.option;
      EXPECT_EQ(rms_jitter, jitter["bands"][0]["rms_jitter_s"]) << band.option;
      if (!integrated.is_null()) ++band_figures;
    }
  }
  // The files exercise what is compared: most offsets and bands have figures.
  EXPECT_GT(spot_levels, 150u);
  EXPECT_GT(band_figures, 20u);
  run("rm -rf '" + dir + "'", status);
}

// The same bytes, and the same lines on standard error, whatever the
// number of workers, in each format.
TEST(SummaryFigures, TheSameBytesWithOneFourOrSixteenWorkers) {
  char pattern[] = "/tmp/pnkit_summary_jobs.XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  make_fixtures(dir);
  int status = 0;
  run("mkdir '" + dir + "/out' && : > '" + dir + "/empty.res'", status);
  for (const char* format : {"csv", "json", "html"}) {
    std::string first;
    for (const char* jobs : {"1", "4", "16"}) {
      const std::string out = dir + "/out/" + jobs + "." + format;
      run(std::string("'") + PNKIT_PROGRAM + "' summary -j " + jobs + " -o '" + out + "' '" + dir +
              "' 2>'" + out + ".err'",
          status);
      EXPECT_NE(status, 0) << "the empty file fails";
      const std::string bytes = run("cat '" + out + "' '" + out + ".err'", status);
      EXPECT_GT(bytes.size(), 10000u) << format;
      EXPECT_NE(bytes.find("Error: " + dir + "/empty.res: "), std::string::npos) << format;
      if (first.empty()) {
        first = bytes;
      } else {
        EXPECT_TRUE(bytes == first) << format << " with -j " << jobs << " differs from -j 1";
      }
    }
  }
  run("rm -rf '" + dir + "'", status);
}

}  // namespace
