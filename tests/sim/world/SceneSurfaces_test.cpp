// Surfaces of the scene: numbering, faces, distances, edges, textures,
// markers, and the scene description file.
#include "sim/world/Scene.h"

#include "sim/world/RingMarker.h"
#include "sim/world/SceneFile.h"
#include "sim/world/TrackingScene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace {

cv::Matx33d aboutY(double degrees)
{
    const double a = degrees * CV_PI / 180.0;
    return {std::cos(a), 0, std::sin(a), 0, 1, 0, -std::sin(a), 0, std::cos(a)};
}

// A wall, a turned box in front of it and a ball.
sim::Scene small()
{
    sim::Scene s;
    s.addPlane({0, 0, 1}, {0, 0, -1}, 0.8);
    s.addBox({0, 0, 0.5}, {0.1, 0.2, 0.05}, 0.6, aboutY(30));
    s.addSphere({0.4, 0, 0.6}, 0.1, 0.7);
    return s;
}

} // namespace

TEST(SceneSurfaces, NumbersFacesAndDistances)
{
    const sim::Scene s = small();
    ASSERT_EQ(s.surfaces().size(), 3u);
    // The box's near face (its -z side) from the front, its far face from inside.
    const cv::Vec3d toBox = cv::normalize(cv::Vec3d(0, 0, 0.5) - cv::Vec3d(0, 0, -1));
    const sim::Hit front = s.intersect({0, 0, -1}, toBox);
    EXPECT_EQ(front.surface, 1);
    EXPECT_EQ(front.face, 4);
    const sim::Hit inside = s.intersect({0, 0, 0.5}, {0, 0, 1});
    EXPECT_EQ(inside.surface, 1);
    EXPECT_EQ(inside.face, 5);
    EXPECT_EQ(s.intersect({0, 0, -1}, {0, 0, 1}).face, 4);
    const sim::Hit wall = s.intersect({0.5, 0.5, 0}, {0, 0, 1});
    EXPECT_EQ(wall.surface, 0);
    EXPECT_EQ(s.intersect({0.4, 0, 0}, {0, 0, 1}).surface, 2);

    const cv::Vec3d corner = cv::Vec3d(0, 0, 0.5) + aboutY(30) * cv::Vec3d(0.1, 0.2, 0.05);
    struct Case {
        cv::Vec3d point;
        double distance;
    };
    const Case cases[] = {
        {{0.3, 0.3, 1.0}, 0.0},                                  // on the wall
        {{0.3, 0.3, 0.75}, 0.25},                                // in front of the wall, nearest to it
        {{0, 0, 0.5}, 0.05},                                     // box centre: the near and far faces
        {corner + aboutY(30) * cv::Vec3d(0.03, 0.04, 0), 0.05},  // off a box edge, diagonally
        {{0.4, 0, 0.6}, 0.1},                                    // ball centre
        {{0.4, 0.15, 0.6}, 0.05},                                // outside the ball
    };
    for (const Case& c : cases)
        EXPECT_NEAR(s.distance(c.point), c.distance, 1e-12) << c.point;

    // The normal of the nearest surface, worked by hand: the wall faces -z;
    // the box turned 30 degrees about y has its near face's outward normal at
    // (-sin 30, 0, -cos 30) and its +x face's at (cos 30, 0, -sin 30).
    const cv::Matx33d turn = aboutY(30);
    const struct {
        cv::Vec3d point, normal;
    } normals[] = {
        {{0.3, 0.3, 1.0}, {0, 0, -1}},                                            // on the wall
        {{0.3, 0.3, 0.75}, {0, 0, -1}},                                           // in front of it
        {cv::Vec3d(0, 0, 0.5) + turn * cv::Vec3d(0.02, 0.05, -0.051), {-0.5, 0, -std::sqrt(0.75)}}, // off the near face
        {cv::Vec3d(0, 0, 0.5) + turn * cv::Vec3d(0.09, 0, 0), {std::sqrt(0.75), 0, -0.5}},           // inside, by +x
        {{0.4, 0.15, 0.6}, {0, 1, 0}},                                            // above the ball
        {{0.4, 0, 0.45}, {0, 0, -1}},                                             // in front of the ball
    };
    for (const auto& n : normals) EXPECT_LT(cv::norm(s.normalAt(n.point) - n.normal), 1e-12) << n.point;
    EXPECT_EQ(sim::Scene().normalAt({0, 0, 0}), cv::Vec3d(0, 0, 0)) << "an empty scene has no surface";
}

TEST(SceneSurfaces, BoxEdgesRunAlongTheirFaces)
{
    const sim::Scene s = small();
    const std::vector<sim::SceneEdge> edges = s.edges();
    ASSERT_EQ(edges.size(), 12u);
    double total = 0;
    for (const sim::SceneEdge& e : edges) {
        EXPECT_NEAR(s.distance(e.a), 0.0, 1e-12);
        EXPECT_NEAR(s.distance((e.a + e.b) * 0.5), 0.0, 1e-12);
        const cv::Vec3d along = cv::normalize(e.b - e.a);
        for (int f : e.faces) {
            const cv::Vec3d n = s.faceNormal(e.surface, f);
            EXPECT_NEAR(n.dot(along), 0.0, 1e-12);
            // The edge lies in the face's plane: its midpoint is a half extent out along the normal.
            EXPECT_NEAR(n.dot((e.a + e.b) * 0.5 - cv::Vec3d(0, 0, 0.5)), f / 2 == 0 ? 0.1 : f / 2 == 1 ? 0.2 : 0.05, 1e-12);
        }
        total += cv::norm(e.b - e.a);
    }
    EXPECT_NEAR(total, 4 * (0.2 + 0.4 + 0.1), 1e-12);
    EXPECT_THROW(s.faceNormal(0, 0), std::invalid_argument); // a plane has no box faces
}

TEST(SceneSurfaces, TexturesAreKeyedDeterministicAndTileExactly)
{
    const cv::Vec2d uv(0.0123, -0.0456);
    const sim::Texture noise = sim::Texture::noise(), tiled = sim::Texture::tiled(0.05);
    EXPECT_EQ(sim::textureColour(noise, 7, uv), sim::textureColour(noise, 7, uv));
    EXPECT_NE(sim::textureColour(noise, 7, uv), sim::textureColour(noise, 8, uv));
    for (const cv::Vec2d& shift : {cv::Vec2d(0.05, 0), cv::Vec2d(0, -0.05), cv::Vec2d(0.15, 0.1)}) {
        const cv::Vec3f a = sim::textureColour(tiled, 7, uv), b = sim::textureColour(tiled, 7, uv + shift);
        EXPECT_LT(cv::norm(a - b), 1e-5) << shift;
        EXPECT_GT(cv::norm(sim::textureColour(noise, 7, uv) - sim::textureColour(noise, 7, uv + shift)), 1e-3) << shift;
    }
    // A footprint wider than the fine octaves smooths them away: less spread.
    const auto spread = [&](double footprint) {
        double total = 0, last = sim::textureColour(noise, 3, cv::Vec2d(0, 0), footprint)[1];
        for (int i = 1; i < 400; ++i) {
            const double v = sim::textureColour(noise, 3, cv::Vec2d(i * 0.0005, 0), footprint)[1];
            total += std::abs(v - last);
            last = v;
        }
        return total;
    };
    EXPECT_LT(spread(0.004), 0.6 * spread(0.0));
    const sim::Texture flat = sim::Texture::uniform({0.1f, 0.2f, 0.3f});
    EXPECT_EQ(sim::textureColour(flat, 1, uv), cv::Vec3f(0.1f, 0.2f, 0.3f));

    // The scene keys by its seed, the surface and the box face.
    sim::Scene a = small(), b = small();
    b.setTextureSeed(2);
    const sim::Hit h = a.intersect({0.5, 0.5, 0}, {0, 0, 1});
    EXPECT_NE(a.colour(h), b.colour(h));
    const sim::Hit face4 = a.intersect({0, 0, -1}, {0, 0, 1}), face5 = a.intersect({0, 0, 0.5}, {0, 0, 1});
    EXPECT_NE(a.colour(face4), a.colour(face5));
    EXPECT_EQ(a.colourAt(face4.point), a.colour(face4));
    EXPECT_FALSE(a.colourAt({0.3, 0.3, 0.9}));

    EXPECT_THROW(a.setTexture(2, sim::Texture::tiled()), std::invalid_argument); // a ball
    EXPECT_THROW(a.setTexture(0, sim::Texture::noise(0.0)), std::invalid_argument);
    EXPECT_THROW(a.setTexture(3, sim::Texture::noise()), std::out_of_range);
}

TEST(SceneSurfaces, MarkersPrintOnFlatSurfacesOnly)
{
    sim::Scene s = small();
    const std::vector<int>& codes = sim::validRingCodes();
    const int wall = s.addMarker(codes[0], {0.3, -0.2, 1.0}, {0, 0, -1}, {1, 0.2, 5});
    const sim::RingMarker& m = s.markers()[static_cast<std::size_t>(wall)];
    EXPECT_EQ(m.surface, 0);
    EXPECT_NEAR(m.xAxis.dot(m.normal), 0.0, 1e-12);
    EXPECT_NEAR(m.xAxis.cross(m.yAxis).dot(-m.normal), 1.0, 1e-12); // (x, y, into the surface) right-handed
    // Black dot, white gap, white outside the code ring; the texture beyond the marker.
    EXPECT_EQ(*s.colourAt(m.centre), cv::Vec3f::all(sim::Scene::kMarkerBlack));
    EXPECT_EQ(*s.colourAt(m.world({1.3, 0})), cv::Vec3f::all(sim::Scene::kMarkerWhite));
    EXPECT_EQ(*s.colourAt(m.world({0, 3.0})), cv::Vec3f::all(sim::Scene::kMarkerWhite));
    EXPECT_NE(*s.colourAt(m.world({0, 3.3})), cv::Vec3f::all(sim::Scene::kMarkerWhite));
    // Seen from behind the wall the marker is not there.
    const sim::Hit back = s.intersect({0.3, -0.2, 2.0}, {0, 0, -1});
    EXPECT_NE(s.colour(back), cv::Vec3f::all(sim::Scene::kMarkerBlack));

    const cv::Vec3d frontFace = cv::Vec3d(0, 0, 0.5) + aboutY(30) * cv::Vec3d(0, 0.05, -0.05);
    const cv::Vec3d faceNormal = aboutY(30) * cv::Vec3d(0, 0, -1);
    EXPECT_NO_THROW(s.addMarker(codes[1], frontFace, faceNormal, {1, 0, 0}));
    struct Case {
        int code;
        cv::Vec3d centre, normal, x;
        const char* why;
    };
    const Case cases[] = {
        {999, {-0.3, 0.2, 1.0}, {0, 0, -1}, {1, 0, 0}, "not a valid code"},
        {codes[0], {-0.3, 0.2, 1.0}, {0, 0, -1}, {1, 0, 0}, "used twice"},
        {codes[2], {-0.3, 0.2, 0.9}, {0, 0, -1}, {1, 0, 0}, "off every surface"},
        {codes[2], {0.4, 0, 0.5}, {0, 0, -1}, {1, 0, 0}, "on the ball"},
        {codes[2], {-0.3, 0.2, 1.0}, {0, 1, 0}, {1, 0, 0}, "not the wall's normal"},
        {codes[2], {-0.3, 0.2, 1.0}, {0, 0, -1}, {0, 0, 3}, "x along the normal"},
        {codes[2], frontFace + aboutY(30) * cv::Vec3d(0.09, 0, 0), faceNormal, {1, 0, 0}, "leaves the box face"},
        {codes[2], frontFace, -faceNormal, {1, 0, 0}, "inside the box"},
        {codes[2], {0.33, -0.2, 1.0}, {0, 0, -1}, {1, 0, 0}, "overlaps the first marker"},
    };
    for (const Case& c : cases)
        EXPECT_THROW(s.addMarker(c.code, c.centre, c.normal, c.x), std::invalid_argument) << c.why;
    EXPECT_EQ(s.markers().size(), 2u);
}

// A scene file's box rotation is orthonormal only to the reader's tolerance; a marker on its face still gets a
// unit normal and an x axis across it, so that reading the written scene again gives the same marker (found by
// fuzzing the round trip).
TEST(SceneSurfaces, AMarkerOnANearlyOrthonormalBoxHasAUnitNormal)
{
    sim::Scene s;
    s.addPlane({0, 0, 1}, {0, 0, -1}, 0.8);
    s.addBox({0, 0, 0.5}, {0.1, 0.2, 0.05}, 0.6, aboutY(30) * (1.0 + 3e-7));
    const cv::Vec3d frontFace = cv::Vec3d(0, 0, 0.5) + aboutY(30) * cv::Vec3d(0, 0.05, -0.05);
    const int at = s.addMarker(sim::validRingCodes()[0], frontFace, aboutY(30) * cv::Vec3d(0, 0, -1), {1, 0, 0});
    const sim::RingMarker& m = s.markers()[static_cast<std::size_t>(at)];
    EXPECT_NEAR(cv::norm(m.normal), 1.0, 1e-15);
    EXPECT_NEAR(m.xAxis.dot(m.normal), 0.0, 1e-15);
    // The stored x axis projected again is itself: a second reading moves it by rounding only.
    sim::Scene again;
    again.addPlane({0, 0, 1}, {0, 0, -1}, 0.8);
    again.addBox({0, 0, 0.5}, {0.1, 0.2, 0.05}, 0.6, aboutY(30) * (1.0 + 3e-7));
    const sim::RingMarker& m2 =
        again.markers()[static_cast<std::size_t>(again.addMarker(m.code, m.centre, m.normal, m.xAxis))];
    EXPECT_LT(cv::norm(m2.xAxis - m.xAxis), 1e-15);
}

TEST(SceneFile, RebuildsTheSceneExactly)
{
    const sim::Scene original = sim::makeTrackingScene(5);
    std::ostringstream first;
    sim::writeScene(first, original);
    std::istringstream in(first.str());
    const sim::Scene copy = sim::readScene(in);
    std::ostringstream second;
    sim::writeScene(second, copy);
    EXPECT_EQ(first.str(), second.str());
    ASSERT_EQ(copy.markers().size(), 5u);
    // The same hits and colours along a fan of rays.
    for (int i = 0; i < 200; ++i) {
        const cv::Vec3d d = cv::normalize(cv::Vec3d(-0.6 + 0.006 * i, -0.4 + 0.0041 * i, 1));
        const sim::Hit a = original.intersect({0, -0.1, -0.85}, d), b = copy.intersect({0, -0.1, -0.85}, d);
        ASSERT_EQ(a.surface, b.surface);
        EXPECT_EQ(a.distance, b.distance);
        EXPECT_EQ(original.colour(a), copy.colour(b));
    }
}

TEST(SceneFile, BadInputNamesTheLine)
{
    const std::string head = "kyrsim-scene 1\n";
    const std::string plane = "plane point 0 0 1 normal 0 0 -1 albedo 0.8 texture noise 0.05\n";
    struct Case {
        std::string text;
        const char* message;
    };
    const Case cases[] = {
        {"", "not a scene description (empty)"},
        {"plane point 0 0 1\n", "scene:1: not a scene description"},
        {"kyrsim-scene 2\n", "scene:1: unknown scene version"},
        {head + "# c\n" + "cube centre 0 0 0\n", "scene:3: unknown keyword 'cube'"},
        {head + "plane point 0 0 1 normal 0 0 0 albedo 1 texture noise 0.05\n", "scene:2: the plane's normal is zero"},
        {head + "plane point 0 0 x normal 0 0 -1 albedo 1 texture noise 0.05\n", "scene:2: expected a number for point"},
        {head + "plane point 0 0 1 normal 0 0 -1 albedo 1\n", "scene:2: expected texture"},
        {head + "plane point 0 0 1 normal 0 0 -1 albedo 1 texture wood 1\n", "scene:2: unknown texture 'wood'"},
        {head + "plane point 0 0 1 normal 0 0 -1 albedo 1 texture noise 0.05 extra\n", "scene:2: unexpected 'extra'"},
        {head + "plane point 0 0 1 normal 0 0 -1 albedo 1 texture noise -1\n", "scene:2: a texture's wavelength"},
        {head + "box centre 0 0 0 half 1 1 1 rotation 1 0 0 0 1 0 0 0 2 albedo 1 texture noise 0.05\n",
         "scene:2: the box's rotation is not a rotation"},
        {head + "box centre 0 0 0 half 1 0 1 rotation 1 0 0 0 1 0 0 0 1 albedo 1 texture noise 0.05\n",
         "scene:2: a box's half extents must be positive"},
        {head + "sphere centre 0 0 0 radius 0 albedo 1 texture noise 0.05\n", "scene:2: a sphere's radius"},
        {head + "sphere centre 0 0 0 radius 1 albedo 1 texture tiled 0.05\n", "scene:2: a tiled texture needs a flat"},
        {head + "texture-seed 1.5\n", "scene:2: the texture seed must be a whole number"},
        {head + plane + "marker code 999 centre 0 0 1 normal 0 0 -1 xaxis 1 0 0 dot 0.01\n",
         "scene:3: not a valid ring-marker code"},
        {head + plane + "marker code 1003 centre 0 0 2 normal 0 0 -1 xaxis 1 0 0 dot 0.01\n",
         "scene:3: a ring marker's centre must lie"},
    };
    for (const Case& c : cases) {
        std::istringstream in(c.text);
        try {
            sim::readScene(in);
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
    EXPECT_THROW(sim::readSceneFile("/nonexistent/scene.txt"), std::runtime_error);
}
