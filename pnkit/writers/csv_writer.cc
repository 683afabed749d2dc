#include "pnkit/writers/csv_writer.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "driver/file_system.h"
#include "phase_noise_file/number_format.h"
#include "pnkit/model/each_on_a_thread.h"
#include "pnkit/writers/figure_format.h"
#include "pnkit/writers/text_encoding.h"

namespace pnkit {

namespace {

// The powers of ten a double holds exactly.
constexpr double EXACT_POWERS_OF_TEN[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                          1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                          1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// 10^(k - 4) for k = 0 to 19, where the decades of the short-decimal range
// start; below 1 the doubles nearest, so that a value next to one of those
// may take an exponent one off, which only sends it to the general
// algorithm.
constexpr double DECADE_STARTS[] = {1e-4, 1e-3, 1e-2, 1e-1, 1e0,  1e1,  1e2,
                                    1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,
                                    1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// Decimal digits of `n` (1 to 20) into `text`, the count returned; two at a
// time from a table.
int write_digits(char* text, std::uint64_t n) {
  static const char PAIRS[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  char reversed[20];
  int count = 0;
  while (n >= 100) {
    const std::size_t pair = static_cast<std::size_t>(n % 100) * 2;
    n /= 100;
    reversed[count++] = PAIRS[pair + 1];
    reversed[count++] = PAIRS[pair];
  }
  if (n >= 10) {
    const std::size_t pair = static_cast<std::size_t>(n) * 2;
    reversed[count++] = PAIRS[pair + 1];
    reversed[count++] = PAIRS[pair];
  } else {
    reversed[count++] = static_cast<char>('0' + n);
  }
  for (int i = 0; i < count; ++i) text[i] = reversed[count - 1 - i];
  return count;
}

// `digits` (no leading zero) times 10^(exponent - count + 1), without an
// exponent: "123" and 1 as "12.3", -2 as "0.0123", 4 as "12300".  Plain
// loops: the runs are a few characters, shorter than a call to memcpy.
int lay_out_fixed(char* text, const char* digits, int count, int exponent) {
  char* at = text;
  if (exponent < 0) {
    *at++ = '0';
    *at++ = '.';
    for (int i = -1; i > exponent; --i) *at++ = '0';
    for (int i = 0; i < count; ++i) *at++ = digits[i];
  } else if (exponent + 1 >= count) {
    for (int i = 0; i < count; ++i) *at++ = digits[i];
    for (int i = count; i <= exponent; ++i) *at++ = '0';
  } else {
    for (int i = 0; i <= exponent; ++i) *at++ = digits[i];
    *at++ = '.';
    for (int i = exponent + 1; i < count; ++i) *at++ = digits[i];
  }
  return static_cast<int>(at - text);
}

// The short decimals most tables hold ("0.0025", "-29.94", "640000000")
// without the general algorithm: for 1e-4 <= |value| < 1e15, the value times
// the power of ten that gives it fifteen digits before the point, rounded to
// an integer m.  When m / 10^d is the value again (m and 10^d exact, the
// division correctly rounded, as reading the text is), m with its trailing
// zeros dropped is the shortest text: two decimals of up to fifteen
// significant digits never read as one double, so no other text of up to
// fifteen digits reads back as the value, and the candidate m is the right
// one whenever such a text exists (the value is then within 0.2 of m after
// scaling).  0 when the value needs more digits or lies outside.
int format_short_decimal(char* text, double value) {
  const double magnitude = std::fabs(value);
  if (!(magnitude >= 1e-4 && magnitude < 1e15)) return 0;
  // The decimal exponent from the binary one (log10(2) as 1233 / 4096,
  // exact over this range to within one), then set by the table.
  std::uint64_t bits = 0;
  std::memcpy(&bits, &magnitude, sizeof bits);
  const int binary_exponent = static_cast<int>(bits >> 52) - 1023;  // a normal number
  int exponent = (binary_exponent * 1233) >> 12;  // floor, or one below
  if (exponent < -4) exponent = -4;
  if (exponent < 14 && magnitude >= DECADE_STARTS[exponent + 5]) ++exponent;
  const int decimals = 14 - exponent;  // 0 to 18
  const double power = EXACT_POWERS_OF_TEN[decimals];
  const double scaled = magnitude * power;
  if (!(scaled < 1e15)) return 0;
  std::uint64_t m = static_cast<std::uint64_t>(scaled + 0.5);
  if (static_cast<double>(m) / power != magnitude) return 0;
  // The trailing zeros dropped, eight, four, two and one at a time (by
  // constants, which the compiler divides by without a division).
  int kept = decimals;
  while (kept >= 8 && m % 100000000u == 0) {
    m /= 100000000u;
    kept -= 8;
  }
  if (kept >= 4 && m % 10000u == 0) {
    m /= 10000u;
    kept -= 4;
  }
  if (kept >= 2 && m % 100u == 0) {
    m /= 100u;
    kept -= 2;
  }
  if (kept >= 1 && m % 10u == 0) {
    m /= 10u;
    kept -= 1;
  }
  char digits[20];
  const int count = write_digits(digits, m);
  int length = 0;
  if (std::signbit(value)) text[length++] = '-';
  return length + lay_out_fixed(text + length, digits, count, count - 1 - kept);
}

// Sixteen bytes moved at once: more than the digits of a number, fewer
// than the room around them, and no call.
inline void copy_sixteen(char* to, const char* from) { std::memcpy(to, from, 16); }

// The general case: the shortest digits of std::to_chars (scientific,
// "-d.ddde-XX"), laid out as "%.17g" lays them out.  From 2^53 up the fixed
// form is left to std::to_chars too, which writes such an integer exactly.
// `short_form` tells whether format_short_decimal could have written it.
// Runs of digits are moved sixteen bytes at a time: `text` is written
// beyond the length returned, within CSV_NUMBER_CAPACITY.
int format_shortest(char* text, double value, bool& short_form) {
  // Zero beyond the text: every byte a copy reads holds a value.
  char scientific[48] = {};
  const char* end =
      std::to_chars(scientific, scientific + 40, value, std::chars_format::scientific).ptr;
  // The exponent: a sign and two or three digits at the end.
  const char* e = end[-4] == 'e' ? end - 4 : end - 5;
  int exponent = 0;
  for (const char* c = e + 2; c != end; ++c) exponent = exponent * 10 + (*c - '0');
  if (e[1] == '-') exponent = -exponent;
  const char* p = scientific;
  const bool negative = *p == '-';
  if (negative) ++p;
  // The first digit p[0], then count - 1 more after the point.
  const int count = p[1] == '.' ? static_cast<int>(e - p) - 1 : 1;
  short_form = count <= 15 && exponent >= -4 && exponent < 15;
  if (exponent < -4 || exponent >= 17) {
    std::memcpy(text, scientific, 32);
    return static_cast<int>(end - scientific);
  }
  if (std::fabs(value) >= 9007199254740992.0) {
    return static_cast<int>(std::to_chars(text, text + 40, value, std::chars_format::fixed).ptr - text);
  }
  char* at = text;
  if (negative) *at++ = '-';
  const char* rest = p + 2;
  if (exponent < 0) {
    // "0.", -1 - exponent zeros (three at most), the digits.
    std::memcpy(at, "0.000", 5);
    at += 1 - exponent;
    *at++ = p[0];
    copy_sixteen(at, rest);
    return static_cast<int>(at - text) + count - 1;
  }
  *at++ = p[0];
  copy_sixteen(at, rest);
  if (count - 1 <= exponent) {
    // Every digit before the point: zeros after them up to it.
    std::memset(at + count - 1, '0', 16);
    return static_cast<int>(at - text) + exponent;
  }
  // exponent + 1 digits, the point, the others.
  at[exponent] = '.';
  copy_sixteen(at + exponent + 1, rest + exponent);
  return static_cast<int>(at - text) + count;
}

// format_csv_number, trying the short-decimal way first only when
// `short_form` says so, as the number before it in its column has it:
// both ways give the same text, and a column of full-precision figures
// then skips a try that would fail each time.  The column's next hint is
// left in `short_form`.
int format_csv_number_in_column(char* text, double value, bool& short_form) {
  if (!std::isfinite(value)) {
    // "nan", "inf", "-inf"
    const std::string special = format_g(value, 17);
    std::copy(special.begin(), special.end(), text);
    return static_cast<int>(special.size());
  }
  // Integer arithmetic and exact divisions only: the same bytes on every
  // platform.
  if (short_form) {
    const int length = format_short_decimal(text, value);
    if (length > 0) return length;
  }
  return format_shortest(text, value, short_form);
}

}  // namespace

int format_csv_number(char* text, double value) {
  bool short_form = true;
  return format_csv_number_in_column(text, value, short_form);
}

std::string format_csv_number(double value) {
  char text[CSV_NUMBER_CAPACITY];
  return std::string(text, static_cast<std::size_t>(format_csv_number(text, value)));
}

void append_csv_number(std::string& text, double value) {
  char number[CSV_NUMBER_CAPACITY];
  text.append(number, static_cast<std::size_t>(format_csv_number(number, value)));
}

std::string csv_field(const std::string& text) {
  const bool quoted = text.find_first_of(",\"\r\n") != std::string::npos ||
                      (!text.empty() && (text.front() == ' ' || text.back() == ' '));
  if (!quoted) return text;
  std::string field = "\"";
  for (const char c : text) {
    if (c == '"') field += '"';
    field += c;
  }
  field += '"';
  return field;
}

std::vector<StagePoint> joined_curve_with_stages(const Measurement& measurement) {
  const std::vector<CurvePoint> joined = join_stages(measurement);

  // The stages by their first offset, the lowest first; an empty stage
  // holds no point and is left out.
  std::vector<int> order;
  for (std::size_t i = 0; i < measurement.stages.size(); ++i) {
    if (!measurement.stages[i].points.empty()) order.push_back(static_cast<int>(i));
  }
  auto first_offset = [&](int stage) {
    const auto& points = measurement.stages[static_cast<std::size_t>(stage)].points;
    double lowest = points.front().offset_hz;
    for (const CurvePoint& p : points) lowest = std::min(lowest, p.offset_hz);
    return lowest;
  };
  std::stable_sort(order.begin(), order.end(),
                   [&](int a, int b) { return first_offset(a) < first_offset(b); });

  std::vector<StagePoint> tagged;
  tagged.reserve(joined.size());
  for (const CurvePoint& point : joined) {
    int stage = order.empty() ? 0 : order.front();
    for (const int candidate : order) {
      const auto& points = measurement.stages[static_cast<std::size_t>(candidate)].points;
      const bool holds = std::any_of(points.begin(), points.end(), [&](const CurvePoint& p) {
        return p.offset_hz == point.offset_hz && p.level_dbc_hz == point.level_dbc_hz;
      });
      if (holds) {
        stage = candidate;
        break;
      }
    }
    tagged.push_back({point, stage});
  }
  return tagged;
}

namespace {

void append_settings(const Measurement& measurement, std::string& text) {
  for (const SettingRecord& setting : measurement.settings) {
    // Exact, and on one line whatever the bytes (text_encoding.h): the
    // CSV reader gives back each setting as it was.
    text += "# ";
    text += csv_setting_name_text(setting.name);
    text += ": ";
    text += csv_setting_text(setting.value);
    text += '\n';
  }
}

void append_spur_lines(const Measurement& measurement, std::string& text) {
  for (const SpurRecord& spur : measurement.spurs) {
    text += "# Spur: ";
    append_csv_number(text, spur.offset_hz);
    text += ',';
    append_csv_number(text, spur.dbc);
    text += '\n';
  }
}

}  // namespace

namespace {

// The longest line of a curve: two numbers of CSV_NUMBER_CAPACITY, a comma
// and an LF.
constexpr std::size_t CURVE_LINE_CAPACITY = 2 * CSV_NUMBER_CAPACITY + 2;

// The lines "offset,level" of the points from `begin` to `end`, in L, at
// `text`, which has room for CURVE_LINE_CAPACITY bytes a point; their
// length.
std::size_t put_curve_lines(const CurvePoint* begin, const CurvePoint* end, char* text) {
  char* at = text;
  bool short_offset = true;
  bool short_level = true;
  for (const CurvePoint* p = begin; p != end; ++p) {
    at += format_csv_number_in_column(at, p->offset_hz, short_offset);
    *at++ = ',';
    at += format_csv_number_in_column(at, p->level_dbc_hz, short_level);
    *at++ = '\n';
  }
  return static_cast<std::size_t>(at - text);
}

void append_curve_lines(const CurvePoint* begin, const CurvePoint* end, std::string& text) {
  const std::size_t before = text.size();
  text.resize(before + static_cast<std::size_t>(end - begin) * CURVE_LINE_CAPACITY);
  text.resize(before + put_curve_lines(begin, end, &text[before]));
}

// A run of points: formatted in a few tens of microseconds, so that the
// first is soon ready to be written and the last soon after the others.
constexpr std::size_t POINTS_A_RUN = 512;
// The threads that format runs while the calling thread writes them: more
// than enough to stay ahead of the writing.
constexpr unsigned MOST_FORMATTERS = 7;

// The runs of a curve's lines, formatted by whichever thread takes each
// first (in order), and handed to `put` in order by the thread that calls
// write_in_order.
class RunsInOrder {
 public:
  RunsInOrder(const CurvePoint* points, std::size_t n, char* room)
      : points_(points), n_(n), room_(room), runs_((n + POINTS_A_RUN - 1) / POINTS_A_RUN),
        sizes_(runs_, 0), done_(new std::atomic<bool>[runs_]) {
    for (std::size_t run = 0; run < runs_; ++run) done_[run].store(false, std::memory_order_relaxed);
  }

  // Formats runs nobody has taken until none is left.
  void format_untaken() {
    for (;;) {
      const std::size_t run = next_.fetch_add(1);
      if (run >= runs_) return;
      format(run);
    }
  }

  // Each run to `put` in order: one not yet taken is formatted here, one
  // another thread is formatting waited for.
  void write_in_order(const CsvPut& put) {
    for (std::size_t run = 0; run < runs_; ++run) {
      std::size_t untaken = run;
      if (next_.compare_exchange_strong(untaken, run + 1)) format(run);
      // A run another thread formats is ready within some tens of
      // microseconds.
      const auto formatted = [this, run] { return done_[run].load(std::memory_order_acquire); };
      if (!look_for(formatted, std::chrono::microseconds(500))) {
        std::unique_lock<std::mutex> lock(mutex_);
        formatted_.wait(lock, [&] { return done_[run].load(); });
      }
      put(room_ + run * POINTS_A_RUN * CURVE_LINE_CAPACITY, sizes_[run]);
    }
  }

 private:
  void format(std::size_t run) {
    const std::size_t begin = run * POINTS_A_RUN;
    const std::size_t end = std::min(n_, begin + POINTS_A_RUN);
    const std::size_t size =
        put_curve_lines(points_ + begin, points_ + end, room_ + begin * CURVE_LINE_CAPACITY);
    std::lock_guard<std::mutex> lock(mutex_);
    sizes_[run] = size;
    done_[run].store(true, std::memory_order_release);
    formatted_.notify_all();
  }

  const CurvePoint* points_;
  std::size_t n_;
  char* room_;
  std::size_t runs_;
  std::atomic<std::size_t> next_{0};  // the first run nobody has taken
  std::mutex mutex_;
  std::condition_variable formatted_;
  std::vector<std::size_t> sizes_;
  std::unique_ptr<std::atomic<bool>[]> done_;  // set under the lock, with sizes_
};

}  // namespace

void put_csv_table(const Measurement& measurement, SpurMode spur_lines, const CsvPut& put) {
  std::string head;
  append_settings(measurement, head);
  if (spur_lines == SpurMode::add) append_spur_lines(measurement, head);
  head += "offset_hz," + density_csv_column(Density::L) + "\n";
  put(head.data(), head.size());
  std::vector<CurvePoint> storage;
  const std::vector<CurvePoint>& curve = joined_curve(measurement, storage);
  const std::size_t n = curve.size();
  if (n == 0) return;
  // Each run at its own place; left as it comes: only what a run has
  // written is read.  (Not in huge pages: several threads touching one for
  // the first time at once have been seen to wait on each other for 10 ms.)
  const std::unique_ptr<char[]> room(new char[n * CURVE_LINE_CAPACITY]);
  RunsInOrder runs(curve.data(), n, room.get());
  // The calling thread writes (piece 0), formatting what no other has
  // taken; the others format.
  const std::size_t formatters = std::min<std::size_t>(
      {(n - 1) / POINTS_A_RUN, processor_count() - 1, MOST_FORMATTERS});
  each_on_a_thread(formatters + 1, [&runs, &put](std::size_t k, bool) {
    if (k == 0) {
      runs.write_in_order(put);
    } else {
      runs.format_untaken();
    }
  });
}

std::string format_csv(const Measurement& measurement, CsvContent content, Density density,
                       SpurMode spur_lines) {
  std::string text;
  append_settings(measurement, text);
  if (content != CsvContent::spurs && spur_lines == SpurMode::add) {
    append_spur_lines(measurement, text);
  }
  // L as it is, in dB; the other densities linear.
  auto level = [&](const CurvePoint& p) {
    return density == Density::L
               ? p.level_dbc_hz
               : density_linear(density, p.offset_hz, p.level_dbc_hz, measurement.carrier_hz);
  };
  const std::string level_column = density_csv_column(density);
  switch (content) {
    case CsvContent::curve:
      text += "offset_hz," + level_column + "\n";
      {
        std::vector<CurvePoint> storage;
        const std::vector<CurvePoint>& curve = joined_curve(measurement, storage);
        if (density == Density::L) {
          append_curve_lines(curve.data(), curve.data() + curve.size(), text);
          break;
        }
        text.reserve(text.size() + curve.size() * CURVE_LINE_CAPACITY);
        for (const CurvePoint& p : curve) {
          append_csv_number(text, p.offset_hz);
          text += ',';
          append_csv_number(text, level(p));
          text += '\n';
        }
      }
      break;
    case CsvContent::curve_with_stages:
      text += "offset_hz," + level_column + ",stage\n";
      for (const StagePoint& p : joined_curve_with_stages(measurement)) {
        append_csv_number(text, p.point.offset_hz);
        text += ',';
        append_csv_number(text, level(p.point));
        text += ',';
        text += std::to_string(p.stage + 1);
        text += '\n';
      }
      break;
    case CsvContent::spurs:
      text += "offset_hz,dbc,lower_width_hz,upper_width_hz,lower_noise_dbc_hz,"
              "upper_noise_dbc_hz,label\n";
      for (const SpurRecord& s : measurement.spurs) {
        for (const double value : {s.offset_hz, s.dbc, s.lower_width_hz, s.upper_width_hz,
                                   s.lower_noise_dbc_hz, s.upper_noise_dbc_hz}) {
          append_csv_number(text, value);
          text += ',';
        }
        text += csv_field(csv_text(s.label));
        text += '\n';
      }
      break;
  }
  return text;
}

namespace {

// A figure worked out with exp, log and sin, whose last bits differ between
// the C libraries of Linux and Windows: rounded to twelve significant
// digits, as JSON figures are, then in the shortest form.
std::string figure_csv_number(double value) {
  if (!std::isfinite(value)) return format_csv_number(value);
  char text[NUMBER_TEXT_CAPACITY];
  const int length = format_exponent(text, value, 11);
  double rounded = value;
  std::from_chars(text, text + length, rounded);
  return format_csv_number(rounded);
}

}  // namespace

std::string format_allan_csv(const std::vector<AllanPoint>& points, bool modified) {
  std::string text = modified ? "tau_s,mdev,below_range_change\n" : "tau_s,adev,below_range_change\n";
  for (const AllanPoint& p : points) {
    text += figure_csv_number(p.tau_s);
    text += ',';
    text += figure_csv_number(p.deviation);
    text += ',';
    text += figure_csv_number(p.below_range_change);
    text += '\n';
  }
  return text;
}

}  // namespace pnkit
