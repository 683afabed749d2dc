#include "pnkit/writers/nrv_writer.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include <cmath>
#include <vector>

#include "driver/conversion_store.h"
#include "phase_noise_file/phase_noise_file.h"
#include "pnkit/analysis/analysis.h"

namespace pnkit {

namespace {

int32_t append_to_string(void* context, const char* bytes, std::size_t length) {
  static_cast<std::string*>(context)->append(bytes, length);
  return 1;
}

// A record's value on its line: a CR or LF would end the line and is
// written as a space, as pnxfer does.
std::string record_value(const std::string& value) {
  std::string line = value;
  std::replace(line.begin(), line.end(), '\r', ' ');
  std::replace(line.begin(), line.end(), '\n', ' ');
  return line;
}

// The noise beneath a spur whose table did not say (one read from a CSV
// table's "# Spur:" line): the curve's own level at the spur, as the table
// of a one-point spur holds it; beyond the curve, the level of its nearer
// end.  A file's column holds a number, never NaN.
double noise_beneath(const std::vector<CurvePoint>& curve, double offset_hz) {
  const double level = level_at(curve, offset_hz);
  if (!std::isnan(level) || curve.empty()) return level;
  return offset_hz < curve.front().offset_hz ? curve.front().level_dbc_hz
                                              : curve.back().level_dbc_hz;
}

// An edge the table did not give: at the spur's peak, as a one-point
// spur's edges are.
double width_or_none(double width_hz) { return std::isnan(width_hz) ? 0.0 : width_hz; }

bool fill_store(const Measurement& m, std::string& error) {
  ConversionStore& store = conversion_store;
  store.header.carrier_hz = m.carrier_hz;
  for (const NoiseStage& stage : m.stages) {
    for (std::size_t first = 0; first < stage.points.size(); first += MAX_SEGMENT_POINTS) {
      if (store.segment_count == MAX_SEGMENTS) {
        error = "more points than a phase-noise file holds (" +
                std::to_string(MAX_SEGMENTS) + " stages of " +
                std::to_string(MAX_SEGMENT_POINTS) + "); write a CSV table";
        return false;
      }
      TraceSegment& segment = store.segments[store.segment_count++];
      const std::size_t count =
          std::min<std::size_t>(MAX_SEGMENT_POINTS, stage.points.size() - first);
      segment.count = static_cast<int32_t>(count);
      for (std::size_t i = 0; i < count; ++i) {
        segment.offset_hz[i] = stage.points[first + i].offset_hz;
        segment.level_dbc_hz[i] = stage.points[first + i].level_dbc_hz;
      }
    }
  }
  if (m.spurs.size() > static_cast<std::size_t>(MAX_SPURS)) {
    error = "more spurs than a phase-noise file holds (" + std::to_string(MAX_SPURS) + ")";
    return false;
  }
  std::vector<CurvePoint> storage;
  const std::vector<CurvePoint>& curve = joined_curve(m, storage);
  for (const SpurRecord& spur : m.spurs) {
    SpurEntry& entry = store.spurs[store.spur_count++];
    entry.offset_hz = spur.offset_hz;
    entry.dbc = spur.dbc;
    entry.lower_edge_hz = spur.offset_hz - width_or_none(spur.lower_width_hz);
    entry.upper_edge_hz = spur.offset_hz + width_or_none(spur.upper_width_hz);
    entry.lower_noise_dbc_hz = std::isnan(spur.lower_noise_dbc_hz)
                                   ? noise_beneath(curve, spur.offset_hz)
                                   : spur.lower_noise_dbc_hz;
    entry.upper_noise_dbc_hz = std::isnan(spur.upper_noise_dbc_hz)
                                   ? noise_beneath(curve, spur.offset_hz)
                                   : spur.upper_noise_dbc_hz;
  }
  return true;
}

}  // namespace

bool format_phase_noise_file(const Measurement& measurement, const std::string& output_name,
                             std::string& text, std::string& error) {
  // The store is filled by hand here, so it is cleared before and after.
  reset_conversion_store();
  std::string whole;
  std::string settings;
  const bool filled = fill_store(measurement, error);
  if (filled) {
    write_phase_noise_text_to(append_to_string, &whole, output_name.c_str(), "");
    write_phase_noise_settings_to(append_to_string, &settings, output_name.c_str(), "");
  }
  reset_conversion_store();
  if (!filled) return false;

  // pnxfer's preamble and settings (those of a result file) give way to the
  // measurement's own; the stages and spurs follow as pnxfer wrote them.
  text = ";\r\n;Measurement log file " + record_value(output_name) +
         "\r\n;Written by pnkit\r\n;\r\n\r\n";
  for (const SettingRecord& record : measurement.settings) {
    text += record.type + " " + record.code + " \"" + record_value(record.name) + "\" " +
            record_value(record.value) + "\r\n";
  }
  text += "\r\n";
  text.append(whole, settings.size(), std::string::npos);
  return true;
}

}  // namespace pnkit
