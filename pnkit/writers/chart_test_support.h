// Helpers of the chart and report tests: measurements made from a few
// points, and the curves, spurs and coordinates read back out of a chart's
// text.
#ifndef PNKIT_WRITERS_CHART_TEST_SUPPORT_H_
#define PNKIT_WRITERS_CHART_TEST_SUPPORT_H_

#include <cstdlib>
#include <string>
#include <vector>

#include "pnkit/model/measurement.h"

namespace pnkit::chart_test {

// The plot area of the chart, in its user units.
constexpr double PLOT_LEFT = 78;
constexpr double PLOT_RIGHT = 78 + 858;
constexpr double PLOT_TOP = 58;
constexpr double PLOT_BOTTOM = 58 + 440;

// A phase-noise measurement of one stage.
inline Measurement make_measurement(const std::string& title,
                                    const std::vector<CurvePoint>& points,
                                    const std::vector<SpurRecord>& spurs = {}) {
  Measurement m;
  m.path = title + ".nrv";
  m.kind = InputKind::phase_noise_file;
  m.title = title;
  m.date_text = "07 Mar 1991 14:05:09";
  m.carrier_hz = 100e6;
  m.stages.push_back(NoiseStage{points});
  m.spurs = spurs;
  return m;
}

inline SpurRecord make_spur(double offset_hz, double dbc, double noise_dbc_hz,
                            const std::string& label) {
  return SpurRecord{offset_hz, dbc, 1, 1, noise_dbc_hz, noise_dbc_hz, label};
}

// The values of every `attribute="..."` in the elements `<tag ...` of the
// text, in order.
inline std::vector<std::string> attribute_values(const std::string& text, const std::string& tag,
                                                 const std::string& attribute) {
  std::vector<std::string> values;
  const std::string open = "<" + tag + " ";
  const std::string name = " " + attribute + "=\"";
  for (std::size_t at = text.find(open); at != std::string::npos; at = text.find(open, at + 1)) {
    const std::size_t end = text.find('>', at);
    const std::size_t start = text.find(name, at);
    if (start == std::string::npos || start > end) continue;
    const std::size_t value = start + name.size();
    values.push_back(text.substr(value, text.find('"', value) - value));
  }
  return values;
}

inline std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

struct Point {
  double x;
  double y;
};

// A polyline's "x,y x,y ..." as points.
inline std::vector<Point> parse_points(const std::string& text) {
  std::vector<Point> points;
  const char* at = text.c_str();
  while (*at != '\0') {
    char* end = nullptr;
    const double x = std::strtod(at, &end);
    if (end == at || *end != ',') break;
    at = end + 1;
    const double y = std::strtod(at, &end);
    if (end == at) break;
    points.push_back({x, y});
    at = end;
    while (*at == ' ') ++at;
  }
  return points;
}

// The points of every curve polyline of a chart.
inline std::vector<std::vector<Point>> curve_polylines(const std::string& svg) {
  std::vector<std::vector<Point>> curves;
  for (const std::string& points : attribute_values(svg, "polyline", "points")) {
    curves.push_back(parse_points(points));
  }
  return curves;
}

}  // namespace pnkit::chart_test

#endif  // PNKIT_WRITERS_CHART_TEST_SUPPORT_H_
