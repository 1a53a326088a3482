// Printed calibration boards of the calibration world: what is printed where
// on a flat board, as the system's board files describe them (BoardFiles.h).
//
// Board frame: metres, z = 0 on the printed side, x right and y down as the
// print is read, z = x cross y pointing into the board (a camera facing the
// print upright sees x to the right and y down). Every mark is dark ink on
// light paper:
//   - a circle: a filled disc of `radius`;
//   - a ring marker (RingMarker.h): a dot of `radius`, the code ring of its
//     code (`id`) and the light quiet zone up to 3.2 times the dot radius; its
//     x axis is the board's turned by `angle` (towards y).
// Reflectance: `paper` on the board, `ink` on the marks.
//
// The kinds of board:
//   - circle grid (14.101 model): `gridSize` (w circles per row, h rows) and
//     `gridScale` s; grid circle k = i w + j at x = (2 j + i mod 2) s, y = i s,
//     with id k; additional circles outside the grid with ids from 0;
//   - coded board: ring markers with distinct codes (>= 1000), optionally a
//     4 x 5 circle grid with the ids 101 to 120 in grid order and plain
//     circles without a code;
//   - in-field board: an A4 sheet of ring markers whose coordinate frame is
//     given by an origin, an x-axis and an xy-plane marker (`frame`), and a
//     control ring marker whose code is the y marker's id less 5. Every ring
//     code is odd, so the three frame markers are plain dots (role Frame)
//     with even ids that no ring code takes: origin = control + 1, x =
//     control + 3, y = control + 5; a detector knows them by their place.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace sim {

struct BoardMark {
    enum class Kind { Circle, Ring };
    enum class Role { Grid, Additional, Coded, Plain, Frame };
    Kind kind = Kind::Circle;
    Role role = Role::Grid;
    int id = 0;
    cv::Point2d centre{0, 0};
    double radius = 0.0;
    double angle = 0.0;

    double extent() const; // radius of the printed area
};

class BoardLayout {
public:
    int id = 0;
    std::string name;
    cv::Rect2d outline;        // the board's extent in board coordinates
    double paper = 0.85;
    double ink = 0.06;
    cv::Size gridSize{0, 0};   // circle grid (width = circles per row); 0 x 0 when none
    double gridScale = 0.0;
    std::array<int, 3> frame{-1, -1, -1}; // origin, x-axis, xy-plane marker ids; -1 when undefined

    const std::vector<BoardMark>& marks() const { return m_marks; }
    // Adds a mark; throws std::invalid_argument for an invalid ring code, a
    // repeated id within a role family, a mark that overlaps another or
    // leaves the outline.
    void add(const BoardMark& mark);
    // The marks of a role, in the order they were added.
    std::vector<BoardMark> marks(BoardMark::Role role) const;
    const BoardMark* find(BoardMark::Role role, int id) const;

    // Reflectance at a board point.
    float reflectance(cv::Point2d p) const;
    // The reflectance when every point within `radius` of p has the same one
    // (within the outline, ink or paper throughout); nothing when a mark's
    // edge may pass closer than that.
    std::optional<float> uniformReflectance(cv::Point2d p, double radius) const;

private:
    void buildIndex();
    const std::vector<std::uint32_t>& near(cv::Point2d p) const;

    std::vector<BoardMark> m_marks;
    std::vector<cv::Vec2d> m_axes; // cos and sin of each mark's angle
    // Spatial index: cells twice the largest extent wide over the outline;
    // each cell lists the marks whose centres lie in it or its 8 neighbours.
    double m_cell = 0.0;
    int m_cols = 0, m_rows = 0;
    std::vector<std::vector<std::uint32_t>> m_near;
};

// Board of an asymmetric circle grid with `additional` circles around it.
struct GridBoardConfig {
    cv::Size size{4, 11};
    double scale = 0.02;
    double radius = 0.0075;
    int additional = 4;        // 0 to 8 additional circles outside the grid's corners and edge middles
    double margin = 0.03;      // paper around the grid and the additional circles
    double printError = 0.0;   // metres: each printed circle off its model position by up to this (seeded)
    std::uint64_t seed = 1;
};
BoardLayout circleGridBoard(const GridBoardConfig& config = {});

// Board of ring markers on a regular grid, optionally with a 4 x 5 circle
// grid in its middle (replacing the markers there) and plain circles.
struct CodedBoardConfig {
    int id = 1;
    cv::Size2d size{0.40, 0.30};
    int columns = 6;
    int rows = 4;
    double dotRadius = 0.008;
    int firstCode = 0;         // index into validRingCodes() of the board's first code
    bool circleGrid = false;   // the 4 x 5 grid (ids 101 to 120)
    double gridScale = 0.015;
    double gridRadius = 0.005;
    int plainCircles = 0;      // circles without code on the inner crossings of the marker cells
    double plainRadius = 0.006;
    std::array<int, 3> frame{-1, -1, -1}; // marker indices (in grid order) of origin, x, xy plane
};
BoardLayout codedBoard(const CodedBoardConfig& config);

// The in-field board: an A4 sheet (0.297 x 0.210 m) of 8 x 5 places at 35
// mm: ring markers of dot radius 5 mm, the origin, x and y dots (radius 6 mm)
// at three corners (origin top left, x top right, y bottom left; the board's
// origin is the origin dot) and the control marker inside; more than 60 % of
// it paper.
BoardLayout infieldBoard(int id = 1);

// The large board of the projector calibration: 1.4 x 1.0 m of paper with
// ring markers every 0.175 m, mostly free paper for the laser dots.
BoardLayout projectorBoard(int id = 1);

// The (origin, x, y) codes of the in-field board and its control code.
struct InfieldCodes {
    int origin, x, y, control;
};
InfieldCodes infieldCodes();

} // namespace sim
