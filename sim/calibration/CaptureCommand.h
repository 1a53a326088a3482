// The command line of kyr_simcalib, the tool that makes the captures of the
// calibration world on demand (Captures.h):
//
//   kyr_simcalib --kind KIND --out DIR [--seed N] [--full] [--count N]
//                [--pattern full|reduced] [--perturb NAME[:CH]=V[,V...]]...
//                [--perturb-set SET]... [--no-perturb] [--observations-only]
//                [--date YYYY-MM-DD] [--quiet]
//                [--move-marker I:DX,DY,DZ] [--drop-marker I]
//
//   --kind KIND          rig, single-board, multi-board, infield, projector,
//                        test-scene or quality-room
//   --out DIR            folder of the capture's files (created when missing)
//   --seed N             seed of poses, paths, textures and noise (default 1)
//   --full               the size of a real run instead of the small default
//   --count N            views (single-board), positions (multi-board),
//                        targets (infield), bright frames (projector; the
//                        full-pattern frames are three quarters of them) or
//                        frames (test-scene, quality-room)
//   --pattern P          the DOE: full (11665 beams) or reduced (1225)
//   --perturb ...        a named perturbation of the scanner's calibration
//                        (Perturbation.h), added to the kind's own
//   --perturb-set SET    infield, infieldSmall or factoryStart, added likewise
//   --no-perturb         none of the kind's own perturbations (infield: the
//                        "infield" set)
//   --observations-only  no recording: the truth file's exact observations only
//   --date D             the boards' and marker file's date (default 2024-01-15)
//   --quiet              no listing of the files made
//   --move-marker I:D    quality-room: corner marker I (0 to 15, wall by wall)
//                        printed D = DX,DY,DZ millimetres off its place, in
//                        its wall; the files keep the nominal room
//   --drop-marker I      quality-room: corner marker I not printed
//
// The same arguments give the same bytes in every file. Returns the exit
// code: 0 done, 2 bad arguments (nothing written), 1 a failure while writing.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace sim {

int runSimCalib(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

} // namespace sim
