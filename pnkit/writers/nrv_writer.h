// A measurement as a phase-noise text file (".nrv"), the format pnxfer
// writes: the stages, the spur table and every line formatted by pnxfer's
// own writer, so that the points read back bit for bit; the settings
// records are the measurement's own (its provenance with them), in place
// of the ones pnxfer makes from a result file.
#ifndef PNKIT_WRITERS_NRV_WRITER_H_
#define PNKIT_WRITERS_NRV_WRITER_H_

#include <string>

#include "pnkit/model/measurement.h"

namespace pnkit {

// The whole text of the file, lines ending in CR LF.  `output_name` is
// named in its first comment lines.  The stages go out as they are, each
// stage of more points than one of pnxfer's stages holds split into
// consecutive ones; a spur's label is the rounded offset, as pnxfer writes
// it.  Returns false, with `error` saying why, when the measurement holds
// more stages or points, or more spurs, than the format's writer has room
// for.  Uses (and leaves reset) pnxfer's conversion store.
bool format_phase_noise_file(const Measurement& measurement, const std::string& output_name,
                             std::string& text, std::string& error);

}  // namespace pnkit

#endif  // PNKIT_WRITERS_NRV_WRITER_H_
