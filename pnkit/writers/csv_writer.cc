#include "pnkit/writers/csv_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>

#include "phase_noise_file/number_format.h"
#include "pnkit/writers/figure_format.h"
#include "pnkit/writers/text_encoding.h"

namespace pnkit {

std::string format_csv_number(double value) {
  if (!std::isfinite(value)) return format_g(value, 17);  // "nan", "inf", "-inf"
  // The fewest digits that read back as the same double ("0.1", not
  // "0.10000000000000001"), laid out as "%.17g" lays them out: without an
  // exponent from 1e-4 to below 1e17, so that an offset of 10 MHz stays
  // "10000000".  Integer arithmetic only: the same bytes on every platform.
  char text[40];
  const std::to_chars_result scientific =
      std::to_chars(text, text + sizeof text, value, std::chars_format::scientific);
  const char* e = std::find(text, scientific.ptr, 'e');
  int exponent = 0;
  std::from_chars(e + (e[1] == '+' ? 2 : 1), scientific.ptr, exponent);
  if (exponent < -4 || exponent >= 17) return std::string(text, scientific.ptr);
  const std::to_chars_result fixed =
      std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
  return std::string(text, fixed.ptr);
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
    // A control byte must not end the line or make the table read as a
    // result file (text_encoding.h).
    text += "# ";
    text += csv_text(setting.name);
    text += ": ";
    text += csv_text(setting.value);
    text += '\n';
  }
}

}  // namespace

std::string format_csv(const Measurement& measurement, CsvContent content, Density density) {
  std::string text;
  append_settings(measurement, text);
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
      for (const CurvePoint& p : join_stages(measurement)) {
        text += format_csv_number(p.offset_hz);
        text += ',';
        text += format_csv_number(level(p));
        text += '\n';
      }
      break;
    case CsvContent::curve_with_stages:
      text += "offset_hz," + level_column + ",stage\n";
      for (const StagePoint& p : joined_curve_with_stages(measurement)) {
        text += format_csv_number(p.point.offset_hz);
        text += ',';
        text += format_csv_number(level(p.point));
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
          text += format_csv_number(value);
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
