// The scene description file: a small text format that rebuilds a Scene
// exactly (numbers are written with 17 significant digits).
//
//   # comment lines start with '#'; empty lines are skipped
//   kyrsim-scene 1                      first line: format and version
//   texture-seed <integer>
//   plane point <x y z> normal <x y z> albedo <a> texture <texture>
//   box centre <x y z> half <x y z> rotation <r00 r01 r02 r10 r11 r12 r20 r21 r22> albedo <a> texture <texture>
//   sphere centre <x y z> radius <r> albedo <a> texture <texture>
//   marker code <n> centre <x y z> normal <x y z> xaxis <x y z> dot <radius>
// with <texture> one of
//   noise <wavelength> | tiled <period> | uniform <b g r>
// Surfaces are numbered in the order of their lines (Scene.h); a box's
// rotation is box to world, row by row; markers follow the surfaces they are
// printed on. Lengths in metres, world coordinates (y down).
#pragma once

#include <iosfwd>
#include <string>

#include "sim/world/Scene.h"

namespace sim {

void writeScene(std::ostream& out, const Scene& scene);
// Throws std::runtime_error when the file cannot be written.
void writeSceneFile(const std::string& path, const Scene& scene);

// Throws std::runtime_error naming the source and line ("<source>:<line>:
// ...") for anything but the format above, including markers the scene
// rejects.
Scene readScene(std::istream& in, const std::string& source = "scene");
Scene readSceneFile(const std::string& path);

} // namespace sim
