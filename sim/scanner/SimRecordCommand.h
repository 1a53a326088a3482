// The command line of kyr_simrecord, the tool that makes a recording of the
// simulated world on demand (SimRecorder.h):
//
//   kyr_simrecord --out DIR [--name NAME] [--frames N] [--seed N]
//                 [--scene-seed N | --scene FILE] [--drop FIRST:COUNT]
//                 [--no-swing] [--colour-size WxH] [--quiet]
//
//   --out DIR          folder of the recording and its companion files
//   --name NAME        base name of the files (default "sequence")
//   --frames N         frames of the loop, 2 to 100000 (default 300)
//   --seed N           seed of the path and the image noise (default 1)
//   --scene-seed N     seed of the tracking scene's textures (default 1)
//   --scene FILE       another scene, from a scene description file
//   --drop FIRST:COUNT leave COUNT frames out from FIRST on
//   --no-swing         no fast segment (a loop too short for it has none)
//   --colour-size WxH  colour camera size, e.g. 640x480 (focal scaled from 1280x1024)
//   --quiet            no progress lines
//
// Returns the exit code: 0 done, 2 bad arguments (nothing written), 1 a
// failure while writing.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace KyrSim {

int runSimRecord(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

} // namespace KyrSim
