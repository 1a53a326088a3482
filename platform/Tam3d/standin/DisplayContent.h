// Builds the display content of a view from the host object it shows (the
// rules are in Tam3d/DisplayObjects.h).
#pragma once

#include "Tam3d/DisplayObjects.h"
#include "Tam3d/VisibilityManager.h"

#include <array>
#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

namespace Tamv6m2p4i30t0 {

// Fills `root` with the display objects and geometry of its object. Call
// with the root's display write lock held.
void buildDisplayContent(_3Root& root, const VisibilityManager& layers);
// The splats drawn now, in root coordinates and drawing order: the shown
// point sets' own points (read in place, in their draw colour and size
// factor) and the splats made for lines and spheres. Point ids run through
// the parts in order. Valid while the display lock is held and the root's
// content is not rebuilt.
class DrawnPoints {
public:
    struct Part {
        const PointGeometry* points = nullptr;
        bool painted = false;                 // every point in `paint`, not its own colour
        std::array<std::uint8_t, 3> paint{};
        float size = -1.0f;                   // the size factor of every point; negative: the part's own sizes
    };

    DrawnPoints() = default;
    DrawnPoints(DrawnPoints&&) = default; // the parts' pointers into the made splats stay valid
    DrawnPoints(const DrawnPoints&) = delete;
    DrawnPoints& operator=(const DrawnPoints&) = delete;

    void add(const PointGeometry& points, const Part& part);
    // Storage for splats made here (stays in place while further parts are made).
    PointGeometry& made() { return m_made.emplace_back(); }

    std::size_t size() const { return m_total; }
    const std::vector<Part>& parts() const { return m_parts; }
    // The part holding point `id` (< size()) and the point's index in it.
    std::pair<const Part*, std::size_t> locate(std::size_t id) const;
    const Vek_1_1::Vec3d<float>& position(std::size_t id) const;
    std::array<std::uint8_t, 3> colour(std::size_t id) const;

private:
    std::vector<Part> m_parts;
    std::vector<std::size_t> m_offsets;
    std::deque<PointGeometry> m_made;
    std::size_t m_total = 0;
};

// Call with the display lock held.
DrawnPoints drawnPoints(const _3Root& root);

} // namespace Tamv6m2p4i30t0
