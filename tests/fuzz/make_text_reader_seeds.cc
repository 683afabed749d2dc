// Writes the seed corpus of the text readers' fuzz target into the
// directory given: pnxfer's phase-noise files of a few small result files
// (spurs, no spurs, zero and negative offsets, values that are not numbers
// or infinite), the first of them with LF line ends and cut after every
// line, hand-made files with the optional parts (unknown records, spurs
// without labels, empty stages, tabs), and CSV tables of every variant the
// reader takes plus some it refuses.  The build runs it, so the corpus is
// never kept in the source tree.
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "driver/conversion.h"
#include "driver/conversion_store.h"
#include "phase_noise_file/phase_noise_file.h"
#include "tests/res_fixture.h"

namespace {

class Corpus {
 public:
  explicit Corpus(std::string dir) : dir_(std::move(dir)) {}

  void add(const std::string& name, const std::string& text) {
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "%03d-", count_);
    const std::string path = dir_ + "/" + prefix + name;
    if (!write_bytes(path, std::vector<uint8_t>(text.begin(), text.end()))) {
      std::fprintf(stderr, "make_text_reader_seeds: cannot write %s\n", path.c_str());
      failed_ = true;
    }
    ++count_;
  }

  // pnxfer's phase-noise text for the fixture, converted in this process.
  std::string converted(const ResFixture& f) {
    const std::string res_path = dir_ + "/.fixture.res";
    std::string text;
    if (!write_bytes(res_path, build_res(f))) {
      failed_ = true;
      return text;
    }
    reset_conversion_store();
    char input_path[INPUT_PATH_CHARS];
    std::FILE* input = open_result_file(res_path.c_str(), input_path);
    int32_t points = 0;
    if (input == nullptr || !convert_result_file(input, "fixture.res", &points)) {
      std::fprintf(stderr, "make_text_reader_seeds: a fixture does not convert\n");
      failed_ = true;
    } else {
      const TextSink append = [](void* context, const char* bytes,
                                 std::size_t length) -> int32_t {
        static_cast<std::string*>(context)->append(bytes, length);
        return 1;
      };
      write_phase_noise_text_to(append, &text, "fixture.nrv", "fixture.res");
    }
    std::remove(res_path.c_str());
    return text;
  }

  int count() const { return count_; }
  bool failed() const { return failed_; }

 private:
  std::string dir_;
  int count_ = 0;
  bool failed_ = false;
};

// One FFT row of `bins` bins from `start_hz` to `stop_hz`, a spur every
// `spur_every` bins (none for 0).
ResFixture fft_fixture(int bins, double start_hz, double stop_hz, int spur_every) {
  ResFixture f;
  set_indices(f, 0, 0, -1, -1);
  f.fft_tags[0] = make_tag(0, bins - 1, start_hz, start_hz + (stop_hz - start_hz) * 400.0 / (bins - 1));
  for (int i = 0; i < bins; ++i)
    f.fft_rows[0][static_cast<std::size_t>(i)] =
        spur_every > 0 && i % spur_every == spur_every - 1 ? spur_word(-70.0 - i)
                                                           : noise_word(-80.0 - 0.5 * i);
  return f;
}

std::string with_lf(const std::string& text) {
  std::string out;
  for (char c : text)
    if (c != '\r') out += c;
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <directory>\n", argv[0]);
    return 2;
  }
  Corpus corpus(argv[1]);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();

  // pnxfer's files.
  ResFixture spurs = fft_fixture(24, 0, 100, 5);
  spurs.rfa_bins_used = 8;
  set_indices(spurs, 0, 0, 0, 0);
  spurs.rf_tags[0] = make_tag(0, 8, 1000, 3000);
  for (int i = 0; i < 9; ++i)
    spurs.rf_rows[0][static_cast<std::size_t>(i)] =
        i % 3 == 1 ? spur_word(-90.0 + i) : noise_word(-130.0 - i);
  const std::string spurs_text = corpus.converted(spurs);
  corpus.add("pnxfer-spurs.nrv", spurs_text);
  corpus.add("pnxfer-no-spurs.nrv", corpus.converted(fft_fixture(12, 10, 1000, 0)));
  corpus.add("pnxfer-negative-offsets.nrv", corpus.converted(fft_fixture(10, -2, 3, 4)));
  ResFixture odd = fft_fixture(6, nan, 10, 2);
  odd.carrier_hz = -inf;
  odd.stop_time = {91, 3, 7, 14, 5, 8};
  odd.title = "ODD \"TITLE\"\tTAB";
  corpus.add("pnxfer-odd-values.nrv", corpus.converted(odd));
  ResFixture huge = fft_fixture(4, 1e300, 1e306, 2);
  huge.carrier_hz = 1e300;
  corpus.add("pnxfer-huge-values.nrv", corpus.converted(huge));

  // The first with LF line ends, whole and cut after every line.
  const std::string lf = with_lf(spurs_text);
  corpus.add("pnxfer-spurs-lf.nrv", lf);
  for (std::size_t at = lf.find('\n'); at != std::string::npos; at = lf.find('\n', at + 1))
    if (at % 3 == 0 || lf.compare(at + 1, 3, "FPN") == 0 || lf.compare(at + 1, 3, "SPT") == 0)
      corpus.add("pnxfer-spurs-cut-" + std::to_string(at) + ".nrv", lf.substr(0, at + 1));

  // Hand-made files.
  corpus.add("optional-parts.nrv",
             "\xEF\xBB\xBF;\n"
             "STR 0x05000001 \"Trace\" \n"
             "DBL 0x14200081 \"Input Freq\" 1E+10\n"
             "STR 0x3C001001 \"Duration\" 0s\n"
             "FCS\t0  3\t9\n"
             "XYZ 2\n   1 2\n   3 4\n"
             "FPN 0 0 -1 1\n"
             "  ;indented\n"
             "FPN 2 0 1 1\n\t1e3\t-100\n\n 2e3 -1.1E+02\n"
             "FPN 1 0 0 1\n   +5 -inf\n"
             "SPT 3\n"
             "   1.5E+03 -80.00 1 2 -120.00 -121.00\n"
             "   2.5E+03 -81.00 0 0 -122.00 -123.00 \"\"\n"
             "   3.5E+03 -82.00 1E-05 0.5 -124.00 -125.00 \"a \"label\"\"  \n"
             "END");
  corpus.add("settings-only.nrv",
             "STR 0xC8000000 \"Time/Date\" 3/7/1991 2:05:09 PM\r\n"
             "DBL 0x00000000 \"L(f) Max Scale\" -20\r\n"
             "DBL 0x00000000 \"PN Min Offset\" 0.1\r\n"
             "BLN 0x00000002 \"Autoscale Noise\" True\r\n"
             "FCS 0 0 0x09");
  corpus.add("counts-off.nrv", "FCS 0 2 0x09\nFPN 2 0 1 1\n 1 2\nFPN 1 0 0 1\n 3 4\n 5 6\n");

  // CSV tables.
  corpus.add("plain.csv", "10,-100\n100,-120.5\n1000,-130\n");
  corpus.add("header.csv", "offset_hz,level_dbc_hz\r\n10,-100\r\n1e2,-1.2E+02\r\n");
  corpus.add("semicolons.csv", "# comment\n\noffset_hz;level_dbc_hz\n 10 ; -100\n+100;-120\n");
  corpus.add("one-point.csv", "1000,-130");
  corpus.add("bad-number.csv", "10,-100\n1OO,-120\n");
  corpus.add("zero-offset.csv", "0,-100\n");
  // The '#' lines pnkit csv and pnkit math write, escapes among them, and
  // the spur and settings lines that do not fit.
  corpus.add("settings-and-spurs.csv",
             "# Trace: 10 MHZ \\x01\\xB0 C:\\data\\x5Cx.res\\x20\n"
             "# Input Freq: 10000000\n# Time/Date: 5/14/1996 10:42:17 AM\n# Duration: 946s\n"
             "# L(f) Min Scale: -180\n# Scale PN to DUT: True\n"
             "# pnkit Step 1 Operation: shift: every level + DB, --by 0\n"
             "# pnkit Operation: shift: every level + DB, --by -3.01\n"
             "# pnkit Input 1: b3ca65eff90570bfdd20776f1118ac128ae1a06ef5d3a0f01b41a5220483ad31  a.res\n"
             "# pnkit Version: 1.0.0\n# a\\x3A b: c\n"
             "# Spur: 50,-68\n# Spur: 1000000,-88.25\n#Spur : 60 , nan\n"
             "offset_hz,level_dbc_hz\n10,-100\n100,-120\n1000,-130\n");
  corpus.add("settings-that-do-not-fit.csv",
             "# Duration: half an hour\n# Input Freq: 0\n# Trace: A\n# Trace: B\n"
             "# Spur: 50;-68\n# Spur: 50\n# Spur:\n# Spur: 50,-68,1\n# Sp\\x75r: 1\n"
             "# 10:30: start\n# see http://example.com\n#: x\n10,-100\n# Spur: 20,-70");

  // Options for the subcommands after a line "@@" (pnkit_outputs.h):
  // axes, bands and offsets at the ends of the double range.
  corpus.add("options-axes.csv",
             "10,-100\n100,-120\n1000,-130\n1e4,-140\n@@\n"
             "x=1:1e6 y=-1e308:1e308 band=12:5e3 title=T");
  corpus.add("options-bands.csv",
             "10,-100\n100,-120\n1000,-130\n1e4,-140\n@@\n"
             "band=10:100 band=100:1e4 band=1e5:1e6 spurs=add carrier=1e6 at=10,50,1e5");
  corpus.add("options-tiny-offsets.csv",
             "1e-310,-100\n1e-300,-120\n1e-200,-130\n@@\nx=1e-320:1e-100");
  corpus.add("extreme-levels.csv", "10,-1e307\n100,1e307\n");
  corpus.add("wide-levels.csv", "10,-1e306\n100,-1e305\n");
  corpus.add("huge-level.csv", "10,1e308\n100,-100\n");
  corpus.add("subnormal-offsets.csv", "1e-310,-100\n1e-309,-110\n1e-308,-120\n");
  corpus.add("decades-of-doubles.csv", "1e-300,-100\n1,-120\n1e300,-130\n");
  corpus.add("max-scale.nrv",
             "DBL 0x00000000 \"L(f) Max Scale\" 1e308\r\n"
             "DBL 0x00000000 \"L(f) Min Scale\" -180\r\n"
             "FCS 0 1 0x09\r\nFPN 2 0 1 1\r\n   10 -100\r\n   100 -120\r\n");

  if (corpus.failed()) return 1;
  std::printf("make_text_reader_seeds: %d files in %s\n", corpus.count(), argv[1]);
  return 0;
}
