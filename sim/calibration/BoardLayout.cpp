/*
 * Builds flat boards as lists of discs and ring markers and tells the reflectance at a board
 * point. The board functions work out the marks and the outline first, then hand both to
 * withMarks(), which puts the marks through BoardLayout::add(). add() refuses marks that overlap
 * or leave the outline and rebuilds a grid of cells over it, and the two reflectance lookups
 * search one cell's list through near(). The outline must therefore be set before the first add()
 * and stay as it is afterwards, while `paper` and `ink` are read at each lookup.
 */
#include "sim/calibration/BoardLayout.h"

#include "sim/world/Random.h"
#include "sim/world/RingMarker.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace sim {

namespace {

using G = RingMarkerGeometry;
using Role = BoardMark::Role;

BoardMark ring(int code, cv::Point2d centre, double dotRadius)
{
    return {BoardMark::Kind::Ring, Role::Coded, code, centre, dotRadius, 0.0};
}

BoardMark circle(Role role, int id, cv::Point2d centre, double radius)
{
    return {BoardMark::Kind::Circle, role, id, centre, radius, 0.0};
}

// The outline around every mark, `margin` beyond the printed areas.
cv::Rect2d outlineAround(const std::vector<BoardMark>& marks, double margin)
{
    // The limits start inside out, so the first mark sets all four. An empty list would give a
    // rectangle of negative size; the caller here passes at least four grid circles.
    double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
    for (const BoardMark& m : marks) {
        x0 = std::min(x0, m.centre.x - m.extent());
        y0 = std::min(y0, m.centre.y - m.extent());
        x1 = std::max(x1, m.centre.x + m.extent());
        y1 = std::max(y1, m.centre.y + m.extent());
    }
    return {x0 - margin, y0 - margin, x1 - x0 + 2 * margin, y1 - y0 + 2 * margin};
}

// The layout must arrive with its outline set, since add() measures each mark against it. Each
// add() compares with all earlier marks and rebuilds the index, so the cost grows at least with
// the square of the number of marks.
BoardLayout withMarks(BoardLayout layout, const std::vector<BoardMark>& marks)
{
    for (const BoardMark& m : marks)
        layout.add(m);
    return layout;
}

// Circle grid of the board coordinate file's model: x = (2 j + i mod 2) s, y = i s.
cv::Point2d gridPoint(cv::Size size, double scale, int k)
{
    // Odd rows are shifted by one unit. With 4 circles per row, k = 5 gives i = 1, j = 1 and so
    // the point (3 s, s), between circles 1 and 2 of row 0 at 2 s and 4 s.
    const int i = k / size.width, j = k % size.width;
    return {(2 * j + i % 2) * scale, i * scale};
}

} // namespace

// For a ring marker this takes in the quiet zone, so the overlap and outline checks of add() keep
// other marks out of that zone too.
double BoardMark::extent() const { return kind == Kind::Ring ? radius * G::kExtentFactor : radius; }

// All checks come before the first change, so a refused mark leaves the layout as it was.
void BoardLayout::add(const BoardMark& mark)
{
    // Written as a negation so that NaN is refused as well. A positive radius also keeps the cell
    // size of buildIndex() above zero.
    if (!(mark.radius > 0))
        throw std::invalid_argument("a board mark has a positive radius");
    if (mark.kind == BoardMark::Kind::Ring && !isValidRingCode(mark.id))
        throw std::invalid_argument("not a valid ring-marker code: " + std::to_string(mark.id));
    // Ids are unique only within a role: a grid circle and a plain circle may both have the id 0.
    if (find(mark.role, mark.id))
        throw std::invalid_argument("board " + std::to_string(id) + " has two marks with the id " + std::to_string(mark.id));
    // The part of the mark's bounding square inside the outline must be the whole square. The
    // slack of 1e-9 lets a mark flush with the edge pass despite rounding; with an outline of no
    // area every mark is refused.
    const cv::Rect2d box(mark.centre.x - mark.extent(), mark.centre.y - mark.extent(), 2 * mark.extent(), 2 * mark.extent());
    if ((box & outline).area() < box.area() * (1 - 1e-9))
        throw std::invalid_argument("a mark leaves the outline of board " + std::to_string(id));
    // Marks may touch but not overlap. reflectance() relies on this when it returns at the first
    // mark that contains the point.
    for (const BoardMark& other : m_marks)
        if (cv::norm(other.centre - mark.centre) < other.extent() + mark.extent())
            throw std::invalid_argument("two marks of board " + std::to_string(id) + " overlap");
    // m_axes runs parallel to m_marks, and the index stores positions in both, so the three must
    // change together.
    m_marks.push_back(mark);
    m_axes.emplace_back(std::cos(mark.angle), std::sin(mark.angle));
    buildIndex();
}

void BoardLayout::buildIndex()
{
    // A point inside a mark is at most half a cell from its centre, so the centre lies in the
    // point's cell or one next to it. A larger mark added later widens the cells, which is why the
    // index is built anew and not extended.
    m_cell = 0;
    for (const BoardMark& m : m_marks)
        m_cell = std::max(m_cell, 2.0 * m.extent());
    // The extra column takes points on the far edge: an outline exactly 10 cells wide has its
    // right edge at cell 10, which needs 11 columns.
    m_cols = static_cast<int>(std::ceil(outline.width / m_cell)) + 1;
    m_rows = static_cast<int>(std::ceil(outline.height / m_cell)) + 1;
    m_near.assign(static_cast<std::size_t>(m_cols * m_rows), {});
    for (std::size_t k = 0; k < m_marks.size(); ++k) {
        // Centres lie within the outline, so the quotients are not negative and the cast rounds
        // down.
        const int cx = static_cast<int>((m_marks[k].centre.x - outline.x) / m_cell);
        const int cy = static_cast<int>((m_marks[k].centre.y - outline.y) / m_cell);
        // Each mark is entered in its own cell and the neighbours that exist, so a lookup reads
        // one list instead of nine.
        for (int y = std::max(0, cy - 1); y <= std::min(m_rows - 1, cy + 1); ++y)
            for (int x = std::max(0, cx - 1); x <= std::min(m_cols - 1, cx + 1); ++x)
                m_near[static_cast<std::size_t>(y * m_cols + x)].push_back(static_cast<std::uint32_t>(k));
    }
}

std::vector<BoardMark> BoardLayout::marks(BoardMark::Role role) const
{
    std::vector<BoardMark> out;
    for (const BoardMark& m : m_marks)
        if (m.role == role)
            out.push_back(m);
    return out;
}

// The pointer refers into m_marks and may dangle after the next add(), which can move the vector's
// storage.
const BoardMark* BoardLayout::find(BoardMark::Role role, int markId) const
{
    for (const BoardMark& m : m_marks)
        if (m.role == role && m.id == markId)
            return &m;
    return nullptr;
}

const std::vector<std::uint32_t>& BoardLayout::near(cv::Point2d p) const
{
    static const std::vector<std::uint32_t> none;
    // Before the first mark m_cell is 0 and these quotients are infinite or NaN; the test for an
    // empty index catches that before they are used.
    const double fx = (p.x - outline.x) / m_cell, fy = (p.y - outline.y) / m_cell;
    // The negated range test also turns away NaN, which must not reach the casts to int below.
    if (m_near.empty() || !(fx >= 0 && fy >= 0 && fx < m_cols && fy < m_rows))
        return none; // off the outline, where no mark is
    return m_near[static_cast<std::size_t>(static_cast<int>(fy) * m_cols + static_cast<int>(fx))];
}

// A point off the outline reads as paper, so a caller that cares about the board's edge has to
// test the outline itself.
float BoardLayout::reflectance(cv::Point2d p) const
{
    for (std::uint32_t k : near(p)) {
        const BoardMark& m = m_marks[k];
        const cv::Point2d d = p - m.centre;
        if (m.kind == BoardMark::Kind::Circle) {
            if (d.dot(d) < m.radius * m.radius)
                return static_cast<float>(ink);
            continue;
        }
        // Squared distance in units of the dot radius, which spares the square root: 10 mm from
        // the centre of a 5 mm dot gives 4.
        const double r2 = d.dot(d) / (m.radius * m.radius);
        if (r2 >= G::kExtentFactor * G::kExtentFactor)
            continue;
        // The dot is ink, the gap and the quiet zone paper; only the code ring needs its code.
        if (r2 < G::kDotRadius * G::kDotRadius)
            return static_cast<float>(ink);
        if (r2 < G::kCodeInner * G::kCodeInner || r2 >= G::kCodeOuter * G::kCodeOuter)
            return static_cast<float>(paper);
        // Turns the offset back by the mark's angle into the marker's own axes. At 90 degrees (c =
        // 0, s = 1) an offset along the board's y comes out along the marker's x.
        const double c = m_axes[k][0], s = m_axes[k][1];
        const double x = (c * d.x + s * d.y) / m.radius, y = (-s * d.x + c * d.y) / m.radius;
        return static_cast<float>(ringMarkerInk(m.id, x, y) ? ink : paper);
    }
    return static_cast<float>(paper);
}

// Cautious by design of its tests: a value means no edge of a mark comes within `radius`, while an
// empty result only means that one may, and the caller has to sample the points singly.
std::optional<float> BoardLayout::uniformReflectance(cv::Point2d p, double radius) const
{
    if (m_marks.empty())
        return static_cast<float>(paper);
    // A mark that reaches into the disc has its centre within extent + radius of p. With both at
    // most half a cell that is one cell, which the neighbour lists cover.
    if (radius > 0.5 * m_cell)
        return std::nullopt; // the 3 x 3 cells might miss a mark
    // Stays empty while only paper is found. Finding ink does not end the loop, as the edge of
    // another listed mark may still be too close.
    std::optional<float> value;
    for (std::uint32_t k : near(p)) {
        const BoardMark& m = m_marks[k];
        const cv::Point2d d = p - m.centre;
        const double rho = std::sqrt(d.dot(d));
        if (m.kind == BoardMark::Kind::Circle) {
            // For a 6 mm circle and a radius of 1 mm, a point 4 mm from the centre is 2 mm from
            // the edge and gives ink; at 5.5 mm the edge is 0.5 mm away and nothing is returned.
            if (std::abs(rho - m.radius) <= radius)
                return std::nullopt;
            if (rho < m.radius)
                value = static_cast<float>(ink);
            continue;
        }
        // Ring marker, in units of its dot radius: edges at the dot, the code
        // ring's two circles and between code sectors of different bits.
        const double r = rho / m.radius, f = radius / m.radius;
        // The whole disc lies beyond the code ring, in the quiet zone or outside the mark, so this
        // mark adds no ink and no edge.
        if (r - f > G::kCodeOuter)
            continue;
        // Past this loop the disc lies wholly in the dot, the gap or the code ring, so the tests
        // on r alone below are enough.
        for (double edge : {G::kDotRadius, G::kCodeInner, G::kCodeOuter})
            if (std::abs(r - edge) <= f)
                return std::nullopt;
        if (r < G::kDotRadius) {
            value = static_cast<float>(ink);
            continue;
        }
        if (r < G::kCodeInner)
            continue;
        const double c = m_axes[k][0], s = m_axes[k][1];
        // Angle in the marker's own axes, brought from atan2's range of -pi to pi to a full turn
        // from 0.
        double phi = std::atan2(-s * d.x + c * d.y, c * d.x + s * d.y);
        if (phi < 0)
            phi += 2.0 * std::numbers::pi;
        const double sectors = phi / (2.0 * std::numbers::pi) * G::kSectors;
        // Distance to the nearer sector edge in sectors: 2.3 gives 0.3, the lesser of 0.3 and 0.7.
        const double toEdge = std::min(sectors - std::floor(sectors), std::ceil(sectors) - sectors);
        // r sin(angle) is the distance from the point to the edge's radial line. Edges between
        // sectors of equal bits count too, so the result can be empty where the print is in fact
        // uniform.
        if (r * std::sin(toEdge * 2.0 * std::numbers::pi / G::kSectors) <= f)
            return std::nullopt;
        // A phi rounded up to a full turn would give kSectors and a negative shift below; the
        // minimum prevents it. Sector 0 is the highest bit of the code, and a set bit is ink.
        const int sector = std::min(G::kSectors - 1, static_cast<int>(sectors));
        if ((m.id >> (G::kSectors - 1 - sector)) & 1)
            value = static_cast<float>(ink);
    }
    return value ? value : std::optional<float>(static_cast<float>(paper));
}

BoardLayout circleGridBoard(const GridBoardConfig& config)
{
    if (config.size.width < 2 || config.size.height < 2 || !(config.scale > 0) || !(config.radius > 0) ||
        config.additional < 0 || config.additional > 8 || !(config.printError >= 0))
        throw std::invalid_argument("a circle grid board has at least 2 x 2 circles, positive sizes and 0 to 8 additional circles");
    // The nearest neighbours are diagonal, one unit across and one down, so sqrt(2) s apart;
    // circles in a row are 2 s apart. Print errors can still push two circles together, which
    // add() then refuses.
    if (2 * config.radius >= std::sqrt(2.0) * config.scale)
        throw std::invalid_argument("the grid's circles overlap at this scale");
    std::vector<BoardMark> marks;
    const int n = config.size.area();
    for (int k = 0; k < n; ++k) {
        cv::Point2d p = gridPoint(config.size, config.scale, k);
        if (config.printError > 0) {
            // The offset depends only on the seed and k, so a circle keeps its error whatever the
            // order of the loop. The last key separates the draws for direction and distance.
            const double a = 2.0 * std::numbers::pi * unitFloat(hashKey(config.seed, k, 1));
            // The square root spreads the offsets evenly over the disc's area: a draw of 0.25
            // gives half of printError. Without it they would crowd at the centre.
            const double r = config.printError * std::sqrt(unitFloat(hashKey(config.seed, k, 2)));
            p += cv::Point2d(std::cos(a), std::sin(a)) * r;
        }
        marks.push_back(circle(Role::Grid, k, p, config.radius));
    }
    // Additional circles two grid units outside the grid: corners, then edge middles.
    const double x1 = (2 * config.size.width - 1) * config.scale, y1 = (config.size.height - 1) * config.scale;
    // With the default 4 x 11 grid at 0.02 m, x1 = 0.14, y1 = 0.20 and a = 0.0475, so the first
    // additional circle is at (-0.0475, -0.0475).
    const double a = 2.0 * config.scale + config.radius;
    // Both groups run clockwise as the print is read, from the top left corner and from the top
    // middle. The position in this list is the circle's id, so reordering it renumbers the
    // circles.
    const cv::Point2d around[8] = {{-a, -a},          {x1 + a, -a},     {x1 + a, y1 + a}, {-a, y1 + a},
                                   {x1 / 2, -a},      {x1 + a, y1 / 2}, {x1 / 2, y1 + a}, {-a, y1 / 2}};
    for (int r = 0; r < config.additional; ++r)
        marks.push_back(circle(Role::Additional, r, around[r], config.radius));
    BoardLayout layout;
    layout.name = "circle grid";
    layout.gridSize = config.size;
    layout.gridScale = config.scale;
    // Taken from the marks as printed, offsets included, so that each passes add(). With the
    // defaults it starts at x = -0.085 and is 0.31 wide; the origin stays at the model position of
    // grid circle 0.
    layout.outline = outlineAround(marks, config.margin);
    return withMarks(std::move(layout), marks);
}

BoardLayout codedBoard(const CodedBoardConfig& config)
{
    const std::vector<int>& codes = validRingCodes();
    // Counts a code for every cell, including those a circle grid will leave without a marker, so
    // the lookup by firstCode + used cannot run past the list.
    if (config.columns < 1 || config.rows < 1 || config.firstCode < 0 ||
        config.firstCode + config.columns * config.rows > static_cast<int>(codes.size()))
        throw std::invalid_argument("a coded board has at least one marker and codes within the valid list");
    BoardLayout layout;
    layout.id = config.id;
    layout.name = "coded board " + std::to_string(config.id);
    layout.outline = cv::Rect2d(0, 0, config.size.width, config.size.height);
    const double pw = config.size.width / config.columns, ph = config.size.height / config.rows;

    std::vector<BoardMark> grid;
    // Stays empty without a circle grid, which clearOfGrid takes as no restriction.
    cv::Rect2d gridArea;
    if (config.circleGrid) {
        const cv::Size size(4, 5);
        // At the default scale of 0.015 the grid spans 0.105 x 0.060 m, so on a 0.40 x 0.30 m
        // board its first circle is at (0.1475, 0.12).
        const cv::Point2d span((2 * size.width - 1) * config.gridScale, (size.height - 1) * config.gridScale);
        const cv::Point2d origin = cv::Point2d(config.size.width, config.size.height) * 0.5 - span * 0.5;
        for (int k = 0; k < size.area(); ++k)
            grid.push_back(circle(Role::Grid, 101 + k, origin + gridPoint(size, config.gridScale, k), config.gridRadius));
        layout.gridSize = size;
        layout.gridScale = config.gridScale;
        // Keeps 10 mm of paper between the outermost grid circles and any other mark.
        const double m = config.gridRadius + 0.01;
        gridArea = cv::Rect2d(origin.x - m, origin.y - m, span.x + 2 * m, span.y + 2 * m);
    }
    const auto clearOfGrid = [&](cv::Point2d c, double extent) {
        const cv::Rect2d box(c.x - extent, c.y - extent, 2 * extent, 2 * extent);
        return gridArea.area() == 0 || (box & gridArea).area() == 0;
    };

    std::vector<BoardMark> marks;
    int used = 0;
    std::vector<int> codeOfCell(static_cast<std::size_t>(config.columns * config.rows), -1);
    for (int r = 0; r < config.rows; ++r)
        for (int c = 0; c < config.columns; ++c) {
            const cv::Point2d centre((c + 0.5) * pw, (r + 0.5) * ph);
            if (!clearOfGrid(centre, config.dotRadius * G::kExtentFactor))
                continue;
            // Only cells that get a marker use up a code, so the codes on the board stay
            // consecutive in the list. Skipped cells keep -1 in codeOfCell.
            const int code = codes[static_cast<std::size_t>(config.firstCode + used++)];
            codeOfCell[static_cast<std::size_t>(r * config.columns + c)] = code;
            marks.push_back(ring(code, centre, config.dotRadius));
        }
    // Plain circles on the inner crossings between marker cells: every other
    // one, then those between.
    int plain = 0;
    // Shift 0 takes a checkerboard of crossings, shift 1 the rest: with 6 columns, row 1 gives c =
    // 2, 4 and then 1, 3, 5. A small number of circles thus never fills neighbouring crossings of
    // a row before the first pass is done.
    for (int shift : {0, 1})
        for (int r = 1; r < config.rows && plain < config.plainCircles; ++r)
            for (int c = 1 + (r + shift) % 2; c < config.columns && plain < config.plainCircles; c += 2) {
                const cv::Point2d centre(c * pw, r * ph);
                if (clearOfGrid(centre, config.plainRadius))
                    marks.push_back(circle(Role::Plain, plain++, centre, config.plainRadius));
            }
    if (plain < config.plainCircles)
        throw std::invalid_argument("the coded board has room for only " + std::to_string(plain) + " plain circles");
    // The entries of config.frame count cells row by row, skipped ones included, while
    // layout.frame receives codes. A negative entry leaves its marker undefined, and one past the
    // last cell makes at() throw std::out_of_range.
    for (int i = 0; i < 3; ++i)
        if (config.frame[static_cast<std::size_t>(i)] >= 0) {
            const int code = codeOfCell.at(static_cast<std::size_t>(config.frame[static_cast<std::size_t>(i)]));
            if (code < 0)
                throw std::invalid_argument("a frame marker of the coded board lies under its circle grid");
            layout.frame[static_cast<std::size_t>(i)] = code;
        }
    marks.insert(marks.end(), grid.begin(), grid.end());
    return withMarks(std::move(layout), marks);
}

InfieldCodes infieldCodes()
{
    // All four ids hang on the first valid code, which infieldBoard() therefore keeps out of its
    // running codes.
    const int control = validRingCodes().front();
    return {control + 1, control + 3, control + 5, control};
}

BoardLayout infieldBoard(int id)
{
    constexpr int kColumns = 8, kRows = 5;
    constexpr double kPitch = 0.035, kDot = 0.005, kFrameDot = 0.006;
    const InfieldCodes special = infieldCodes();
    BoardLayout layout;
    layout.id = id;
    layout.name = "in-field board";
    // Centres the 8 x 5 places on the sheet: (0.297 - 0.245) / 2 = 0.026 and (0.210 - 0.140) / 2 =
    // 0.035. The outline starts at minus these, which puts the origin dot at (0, 0).
    const double left = (0.297 - (kColumns - 1) * kPitch) / 2.0, top = (0.210 - (kRows - 1) * kPitch) / 2.0;
    layout.outline = cv::Rect2d(-left, -top, 0.297, 0.210);
    layout.frame = {special.origin, special.x, special.y};
    const std::vector<int>& codes = validRingCodes();
    // Advances only for ordinary markers: 40 places less three dots and the control marker take
    // codes[1] to codes[36]. The index is not checked, so the list must hold at least 37 codes.
    std::size_t next = 1; // codes[0] is the control marker's
    std::vector<BoardMark> marks;
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kColumns; ++c) {
            const cv::Point2d at(c * kPitch, r * kPitch);
            if (r == 0 && c == 0)
                marks.push_back(circle(Role::Frame, special.origin, at, kFrameDot));
            else if (r == 0 && c == kColumns - 1)
                marks.push_back(circle(Role::Frame, special.x, at, kFrameDot));
            else if (r == kRows - 1 && c == 0)
                marks.push_back(circle(Role::Frame, special.y, at, kFrameDot));
            else
                marks.push_back(ring(r == 2 && c == 3 ? special.control : codes[next++], at, kDot));
        }
    return withMarks(std::move(layout), marks);
}

BoardLayout projectorBoard(int id)
{
    CodedBoardConfig config;
    config.id = id;
    config.size = {1.4, 1.0};
    // Eleven columns on 1.4 m and eight rows on 1.0 m give cells of about 0.127 x 0.125 m.
    config.columns = 11;
    config.rows = 8;
    config.dotRadius = 0.008;
    // The 88 cells take the entries 200 to 287 of the valid codes; codedBoard() throws if the list
    // is shorter.
    config.firstCode = 200;
    // Cells at the top left, top right and bottom left (77 = 7 rows of 11). They only name the
    // frame markers: the board's coordinates still start at the corner of the paper.
    config.frame = {0, 10, 77};
    BoardLayout layout = codedBoard(config);
    layout.name = "projector board";
    return layout;
}

} // namespace sim
