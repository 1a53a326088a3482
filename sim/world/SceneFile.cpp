/*
 * Writes a Scene as lines of keywords and numbers, and builds one back from such text. Writing
 * goes through the surfaces in order, then the markers. Reading splits each line into words with
 * Line, checks them against the expected keywords and replays the matching add call on an
 * initially empty Scene. Replaying in line order is what gives surfaces their numbers, and a
 * marker needs its surface to be there already. A bad line ends the reading with
 * std::runtime_error, so a caller never receives a half-built scene.
 */
#include "sim/world/SceneFile.h"

#include "DurableFile/DurableFile.h"

#include <cmath>
#include <fstream>
#include <iomanip>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace sim {

namespace {

// Shared by writer and reader. The reader compares the version for equality, so raising it makes
// files with the former number unreadable.
constexpr const char* kMagic = "kyrsim-scene";
constexpr int kVersion = 1;

// OpenCV's own operator for Vec is a template that prints brackets and commas. This non-template
// overload wins for Vec3d, so the numbers come out as bare words that Line can split.
std::ostream& operator<<(std::ostream& out, const cv::Vec3d& v)
{
    return out << v[0] << ' ' << v[1] << ' ' << v[2];
}

// Relies on the precision writeScene has set on the stream. The word order must match
// Line::texture.
void writeTexture(std::ostream& out, const Texture& t)
{
    switch (t.kind) {
    case Texture::Kind::Noise: out << "noise " << t.wavelength; break;
    case Texture::Kind::Tiled: out << "tiled " << t.period; break;
    case Texture::Kind::Uniform: out << "uniform " << t.colour[0] << ' ' << t.colour[1] << ' ' << t.colour[2]; break;
    }
}

// The words of one line, read one after another.
class Line {
public:
    // Splitting on whitespace makes indentation, repeated blanks and a trailing carriage return
    // irrelevant. The second argument is the message prefix, separator included, that fail puts
    // before each error.
    Line(const std::string& text, std::string where) : m_where(std::move(where))
    {
        std::istringstream in(text);
        for (std::string w; in >> w;)
            m_words.push_back(w);
    }

    [[noreturn]] void fail(const std::string& what) const { throw std::runtime_error(m_where + what); }
    bool empty() const { return m_words.empty(); }
    // Needs a non-empty line: front() of an empty vector is undefined.
    const std::string& first() const { return m_words.front(); }

    // Each call consumes one word, so the calls must follow the order of the format. The argument
    // only serves the message when the line ends too early.
    std::string word(const char* what)
    {
        if (m_next >= m_words.size())
            fail(std::string("expected ") + what);
        return m_words[m_next++];
    }
    void expect(const char* keyword)
    {
        if (word(keyword) != keyword)
            fail(std::string("expected '") + keyword + "'");
    }
    double number(const char* what)
    {
        // stod stops at the first character it cannot use and reports how many it took; comparing
        // that with the word's length refuses trailing junk, as in "1.5m", where it takes 3 of 4.
        // A word it throws on, such as "abc" or "1e999", gets a count of 0, which no word's length
        // equals. "inf" and "nan" parse in full and are caught by isfinite.
        const std::string w = word(what);
        std::size_t used = 0;
        double v = 0.0;
        try {
            v = std::stod(w, &used);
        } catch (const std::exception&) {
            used = 0;
        }
        if (used != w.size() || !std::isfinite(v))
            fail(std::string("expected a number for ") + what + ", found '" + w + "'");
        return v;
    }
    cv::Vec3d vec(const char* keyword)
    {
        expect(keyword);
        const double x = number(keyword), y = number(keyword), z = number(keyword);
        return {x, y, z};
    }
    double value(const char* keyword)
    {
        expect(keyword);
        return number(keyword);
    }
    Texture texture()
    {
        expect("texture");
        const std::string kind = word("a texture kind");
        if (kind == "noise")
            return Texture::noise(number("the wavelength"));
        if (kind == "tiled")
            return Texture::tiled(number("the period"));
        if (kind == "uniform") {
            // Read into named values first, in file order: as arguments of one call their
            // evaluation order would be unspecified and the channels could be swapped.
            const double b = number("blue"), g = number("green"), r = number("red");
            return Texture::uniform(cv::Vec3f(static_cast<float>(b), static_cast<float>(g), static_cast<float>(r)));
        }
        fail("unknown texture '" + kind + "'");
    }
    void end()
    {
        // Without this check, surplus words at the end of a line would be dropped silently.
        if (m_next != m_words.size())
            fail("unexpected '" + m_words[m_next] + "'");
    }

private:
    std::string m_where;
    std::vector<std::string> m_words;
    std::size_t m_next = 0;
};

} // namespace

void writeScene(std::ostream& out, const Scene& scene)
{
    // A double survives the trip through text at this precision; 0.1 is written as
    // 0.10000000000000001. The setting sticks to the caller's stream, so the old value is put back
    // at the end.
    const auto precision = out.precision(17);
    out << "# Scene of the simulated world (world coordinates in metres, y down)\n"
        << kMagic << ' ' << kVersion << '\n'
        << "texture-seed " << scene.textureSeed() << '\n';
    for (const Scene::Surface& s : scene.surfaces()) {
        // Counts within the shape's own list, not across all surfaces, so it is not the surface's
        // number.
        const auto i = static_cast<std::size_t>(s.index);
        switch (s.shape) {
        case Scene::Shape::Plane: {
            const Scene::Plane& p = scene.planes()[i];
            out << "plane point " << p.point << " normal " << p.normal << " albedo " << p.albedo;
            break;
        }
        case Scene::Shape::Box: {
            const Scene::Box& b = scene.boxes()[i];
            out << "box centre " << b.center << " half " << b.half << " rotation";
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c)
                    out << ' ' << b.rotation(r, c);
            out << " albedo " << b.albedo;
            break;
        }
        case Scene::Shape::Sphere: {
            const Scene::Sphere& sp = scene.spheres()[i];
            out << "sphere centre " << sp.center << " radius " << sp.radius << " albedo " << sp.albedo;
            break;
        }
        }
        out << " texture ";
        writeTexture(out, s.texture);
        out << '\n';
    }
    // Surface, face and y axis are not written, because addMarker takes none of them.
    for (const RingMarker& m : scene.markers())
        out << "marker code " << m.code << " centre " << m.centre << " normal " << m.normal << " xaxis " << m.xAxis
            << " dot " << m.dotRadius << '\n';
    out.precision(precision);
}

void writeSceneFile(const std::string& path, const Scene& scene)
{
    std::string error;
    // A false result from writeFile is turned into an exception that carries its error text.
    if (!durable::writeFile(path, [&](std::ostream& out) {
            writeScene(out, scene);
            return true;
        }, &error))
        throw std::runtime_error("cannot write the scene " + path + " (" + error + ")");
}

Scene readScene(std::istream& in, const std::string& source)
{
    Scene scene;
    bool header = false;
    std::string text;
    // Comment and blank lines are counted too, so the number in a message matches the one an
    // editor shows.
    for (int number = 1; std::getline(in, text); ++number) {
        Line line(text, source + ":" + std::to_string(number) + ": ");
        // The emptiness test must come first, as first() needs a word. A '#' starts a comment only
        // at the beginning of a line.
        if (line.empty() || line.first()[0] == '#')
            continue;
        const std::string kind = line.word("a keyword");
        if (!header) {
            if (kind != kMagic)
                line.fail(std::string("not a scene description (expected '") + kMagic + "')");
            if (line.number("the version") != kVersion)
                line.fail("unknown scene version");
            line.end();
            header = true;
            continue;
        }
        try {
            if (kind == "texture-seed") {
                const double seed = line.number("the seed");
                if (seed < 0 || seed != std::floor(seed) || seed > 9.007199254740992e15)
                    line.fail("the texture seed must be a whole number");
                scene.setTextureSeed(static_cast<std::uint64_t>(seed));
            } else if (kind == "plane") {
                const cv::Vec3d point = line.vec("point"), normal = line.vec("normal");
                if (cv::norm(normal) < 1e-12)
                    line.fail("the plane's normal is zero");
                const double albedo = line.value("albedo");
                const Texture texture = line.texture();
                line.end();
                // The number addPlane returns goes straight to setTexture, which replaces the
                // default noise texture. Boxes and spheres do the same.
                scene.setTexture(scene.addPlane(point, normal, albedo), texture);
            } else if (kind == "box") {
                const cv::Vec3d centre = line.vec("centre"), half = line.vec("half");
                line.expect("rotation");
                cv::Matx33d R;
                // Matx stores its values row by row, so filling val in sequence matches the
                // writer's row and column loops.
                for (int k = 0; k < 9; ++k)
                    R.val[k] = line.number("the rotation");
                // R times its transpose is the identity for reflections too, such as diag(1, 1,
                // -1); the determinant, -1 there, rules them out. The tolerance leaves room for
                // rounded numbers.
                if (cv::norm(R * R.t() - cv::Matx33d::eye()) > 1e-6 || cv::determinant(R) < 0)
                    line.fail("the box's rotation is not a rotation");
                if (!(half[0] > 0 && half[1] > 0 && half[2] > 0))
                    line.fail("a box's half extents must be positive");
                const double albedo = line.value("albedo");
                const Texture texture = line.texture();
                line.end();
                scene.setTexture(scene.addBox(centre, half, albedo, R), texture);
            } else if (kind == "sphere") {
                const cv::Vec3d centre = line.vec("centre");
                const double radius = line.value("radius");
                if (!(radius > 0))
                    line.fail("a sphere's radius must be positive");
                const double albedo = line.value("albedo");
                const Texture texture = line.texture();
                line.end();
                scene.setTexture(scene.addSphere(centre, radius, albedo), texture);
            } else if (kind == "marker") {
                const double code = line.value("code");
                const cv::Vec3d centre = line.vec("centre"), normal = line.vec("normal"), x = line.vec("xaxis");
                const double dot = line.value("dot");
                line.end();
                // The bound keeps the cast to int in range; a code of 3.5 fails the floor test.
                if (code != std::floor(code) || std::abs(code) > 1e9)
                    line.fail("a marker code must be a whole number");
                scene.addMarker(static_cast<int>(code), centre, normal, x, dot);
            } else {
                line.fail("unknown keyword '" + kind + "'");
            }
        } catch (const std::invalid_argument& e) {
            // Scene reports rejected markers and textures as std::invalid_argument without knowing
            // the line; this adds it. The errors of line.fail are std::runtime_error and pass this
            // handler untouched.
            line.fail(e.what());
        }
    }
    // Reached when the input held nothing but blank lines and comments.
    if (!header)
        throw std::runtime_error(source + ": not a scene description (empty)");
    return scene;
}

Scene readSceneFile(const std::string& path)
{
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error("cannot read the scene " + path);
    return readScene(in, path);
}

} // namespace sim
