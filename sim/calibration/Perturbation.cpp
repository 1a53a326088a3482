/*
 * Parses, prints and applies deliberate errors to a device calibration. Text or a preset yields a
 * list of perturbations, and perturbCalibration walks that list over a copy of the true
 * calibration. Camera entries take effect at once: the channel's current sensor is read, a changed
 * one is built and set in its place, so later entries build on earlier ones. Pattern entries are
 * only gathered during the walk; the inverse of their sum is written to the beam table once, at
 * the end. One table of kinds drives the validation, which runs on parsed text and again before an
 * entry is applied.
 */
#include "sim/calibration/Perturbation.h"

#include "sim/world/DotPattern.h"
#include "sim/world/ScannerRig.h"

#include <charconv>
#include <cmath>
#include <memory>
#include <numbers>
#include <stdexcept>

namespace sim {

using Tamv6m2p4i30t0::CameraSensorSimpleCV;

namespace {

// The shape an entry must have: whether it needs a channel and how many values it takes. Limits on
// the values themselves are tested in check.
struct Kind {
    const char* name;
    bool perCamera;
    std::size_t minValues, maxValues;
};

// A name added here also needs a branch in perturbCalibration. A pattern name without one falls
// into the last branch there and is taken for a shift with two values.
constexpr Kind kKinds[] = {
    {"ySymmRotation", false, 1, 1},   {"xSymmRotation", false, 1, 1},   {"xTranslationRel", false, 1, 1},
    {"yTranslationRel", false, 1, 1}, {"zTranslationRel", false, 1, 1}, {"projectorPose", false, 5, 5},
    {"rotation", true, 3, 3},         {"shift", true, 3, 3},            {"focalScale", true, 1, 2},
    {"principalPoint", true, 2, 2},   {"distortion", true, 1, 5},       {"wavelengthScale", false, 1, 1},
    {"patternRotation", false, 1, 1}, {"patternShift", false, 2, 2},
};

// The match is exact and case-sensitive. The result refers to the static table, so it stays valid
// after the call.
const Kind& kindOf(const std::string& name)
{
    for (const Kind& k : kKinds)
        if (name == k.name)
            return k;
    throw std::invalid_argument("unknown perturbation '" + name + "'");
}

// perturbCalibration indexes the values without further tests, so the counts checked here are what
// keeps v[0] to v[4] within the vector.
void check(const Perturbation& p)
{
    const Kind& k = kindOf(p.name);
    // Channel 0 stands for "none given", which is why it can never name a camera.
    if (k.perCamera && p.channel == 0)
        throw std::invalid_argument("the perturbation '" + p.name + "' names a channel: " + p.name + ":<channel>=...");
    if (!k.perCamera && p.channel != 0)
        throw std::invalid_argument("the perturbation '" + p.name + "' takes no channel");
    if (p.values.size() < k.minValues || p.values.size() > k.maxValues)
        throw std::invalid_argument("the perturbation '" + p.name + "' takes " + std::to_string(k.minValues) +
                                    (k.maxValues > k.minValues ? " to " + std::to_string(k.maxValues) : std::string()) +
                                    " values");
    // std::from_chars accepts "inf" and "nan", so text that parsed well can still bring in such a
    // value; it is stopped here.
    for (double v : p.values)
        if (!std::isfinite(v))
            throw std::invalid_argument("the perturbation '" + p.name + "' has a value that is not finite");
    // Both ends are excluded. The scale is later inverted in unprojectPattern, so it must stay
    // away from zero.
    if (p.name == "wavelengthScale" && !(p.values[0] > 0.5 && p.values[0] < 2.0))
        throw std::invalid_argument("a wavelength scale lies between 0.5 and 2");
    if (p.name == "focalScale")
        for (double v : p.values)
            if (!(v > 0.1 && v < 10.0))
                throw std::invalid_argument("a focal scale lies between 0.1 and 10");
}

// Converts one value, independent of the locale. `whole` is the full perturbation and serves only
// the error message.
double number(const std::string& text, const std::string& whole)
{
    double v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // The whole text must be used up: "0.5x" stops at the x and is refused, as are a leading space
    // and a leading plus sign. An empty value, as left by "1,,2" or a trailing comma, fails too.
    if (ec != std::errc() || end != text.data() + text.size() || text.empty())
        throw std::invalid_argument("'" + text + "' is not a number in the perturbation '" + whole + "'");
    return v;
}

// Right-handed turns about fixed axes, x first, then y, then z. Matrices do not commute, so the
// order of the product matters as soon as two angles are not zero.
cv::Matx33d rotationXYZ(double rx, double ry, double rz)
{
    const auto about = [](int axis, double a) {
        cv::Matx33d r = cv::Matx33d::eye();
        // The two axes that follow `axis` cyclically span the plane of the turn. For y (1) they
        // are z (2) and x (0), which puts +sin at (0, 2) and -sin at (2, 0).
        const int i = (axis + 1) % 3, j = (axis + 2) % 3;
        r(i, i) = r(j, j) = std::cos(a);
        r(j, i) = std::sin(a);
        r(i, j) = -std::sin(a);
        return r;
    };
    return about(2, rz) * about(1, ry) * about(0, rx);
}

using SensorPtr = VgCaptureCalibration::SensorPtr;

// The reference does not keep the sensor alive. Callers take everything they need from it while
// building the replacement and do not use it once the channel is set.
const CameraSensorSimpleCV& simpleSensor(const VgCaptureCalibration& calibration, int channel)
{
    const SensorPtr s = calibration.calibration(channel);
    // A null sensor and one of another model both give a null pointer here, so both end in the
    // same exception.
    const auto* simple = dynamic_cast<const CameraSensorSimpleCV*>(s.get());
    if (!simple)
        throw std::invalid_argument("the calibration has no pinhole camera on channel " + std::to_string(channel));
    return *simple;
}

// A sensor of the same model with its camera-to-device transform replaced.
SensorPtr withPose(const CameraSensorSimpleCV& s, const Pose& cameraToDevice)
{
    // The sensor stores device to camera, the opposite of the pose handed in, hence the inverse.
    const Pose extrinsics = cameraToDevice.inverse();
    return std::make_shared<CameraSensorSimpleCV>(cv::Mat(s.cameraMatrix()), cv::Mat(s.distortion()), cv::Mat(extrinsics.R),
                                                  cv::Mat(extrinsics.t), s.imageSize());
}

// The sensor's extrinsics inverted; the translation of the result is the camera's centre in the
// device frame. withPose is the way back.
Pose cameraToDevice(const CameraSensorSimpleCV& s) { return Pose{s.rotation(), s.translation()}.inverse(); }

// T * A: A applied in the camera's frame first.
Pose after(const Pose& t, const Pose& a) { return {t.R * a.R, t.R * a.t + t.t}; }

// The in-field calibration's own form of a drift: the sensor's extrinsics E
// (device to camera) become E * A, so the camera turns by the inverse of A
// about the device's origin; `shift` is added to E's translation, which moves
// the camera along its own axes.
void driftExtrinsics(VgCaptureCalibration& c, int channel, const cv::Matx33d& a, const cv::Vec3d& shift)
{
    const CameraSensorSimpleCV& s = simpleSensor(c, channel);
    // Only the rotation is multiplied by `a`, because `a` acts on device points before E does: E *
    // A maps x to R (A x) + t, which leaves t as it was.
    c.setCameraCalibration(channel, std::make_shared<CameraSensorSimpleCV>(cv::Mat(s.cameraMatrix()), cv::Mat(s.distortion()),
                                                                           cv::Mat(s.rotation() * a),
                                                                           cv::Mat(s.translation() + shift), s.imageSize()));
}

// Turns the camera about its own centre: the added pose has no translation, so the centre stays in
// place. In driftExtrinsics the turn is about the device's origin and the centre moves.
void turn(VgCaptureCalibration& c, int channel, const cv::Matx33d& a)
{
    const CameraSensorSimpleCV& s = simpleSensor(c, channel);
    c.setCameraCalibration(channel, withPose(s, after(cameraToDevice(s), Pose{a, {0, 0, 0}})));
}

void move(VgCaptureCalibration& c, int channel, const cv::Vec3d& d)
{
    const CameraSensorSimpleCV& s = simpleSensor(c, channel);
    Pose pose = cameraToDevice(s);
    // The pose's translation is the camera's centre in device axes, so `d` is too, and the
    // orientation is untouched. The extrinsics' translation changes by -R d once withPose inverts
    // the pose.
    pose.t += d;
    c.setCameraCalibration(channel, withPose(s, pose));
}

// Changes the intrinsics and keeps the extrinsics. Any name other than the two tested is treated
// as distortion, so callers pass just those three kinds.
void changeModel(VgCaptureCalibration& c, int channel, const Perturbation& p)
{
    const CameraSensorSimpleCV& s = simpleSensor(c, channel);
    cv::Matx33d K = s.cameraMatrix();
    cv::Vec<double, 5> D = s.distortion();
    if (p.name == "focalScale") {
        K(0, 0) *= p.values[0];
        // A single value scales both focal lengths alike and so keeps their ratio.
        K(1, 1) *= p.values.size() > 1 ? p.values[1] : p.values[0];
    } else if (p.name == "principalPoint") {
        K(0, 2) += p.values[0];
        K(1, 2) += p.values[1];
    } else {
        // Coefficients without a value keep theirs: one value changes k1 alone.
        for (std::size_t i = 0; i < p.values.size(); ++i)
            D[static_cast<int>(i)] += p.values[i];
    }
    c.setCameraCalibration(channel, std::make_shared<CameraSensorSimpleCV>(cv::Mat(K), cv::Mat(D), cv::Mat(s.rotation()),
                                                                           cv::Mat(s.translation()), s.imageSize()));
}

// The device's beam table from the true one: the inverse of `state` about the central (middle) row.
void unprojectPattern(VgCaptureCalibration& c, const PatternState& state)
{
    const Vek_1_1::String key(L"laser_beams");
    // Copies of a cv::Mat share their data, so the clone keeps the writes below away from the
    // matrix that was read.
    cv::Mat beams = c.getCustomMatrix(key).clone();
    if (beams.rows < 1 || beams.cols < 3 || beams.type() != CV_64F)
        throw std::invalid_argument("the calibration has no beam table to perturb");
    // With 5 rows the middle is row 2; with an even count, say 4, it is the lower of the two
    // middle rows, 1.
    const int centre = (beams.rows - 1) / 2;
    const cv::Point2d c0(beams.at<double>(centre, 1), beams.at<double>(centre, 2));
    const double cs = std::cos(state.rotation), sn = std::sin(state.rotation);
    // The device's centre is the true one less the shift; the other beams keep
    // their offsets from it, turned back. The centre goes first so that the
    // scale is undone about it.
    DotPattern undone;
    undone.beams.create(beams.rows, 3, CV_64F);
    for (int row = 0; row < beams.rows; ++row) {
        // Moves the central beam to the front and keeps the order of the others: with 5 rows, new
        // rows 0 to 4 come from old rows 2, 0, 1, 3, 4. The loop at the end uses the same mapping
        // to put them back.
        const int from = row == 0 ? centre : (row <= centre ? row - 1 : row);
        const cv::Point2d d = cv::Point2d(beams.at<double>(from, 1), beams.at<double>(from, 2)) - c0;
        undone.beams.at<double>(row, 0) = 0.0;
        // The state scales, turns, then shifts, so the inverse goes backwards: the shift is taken
        // off, the offset is turned by minus the rotation, and the scale is undone last, below.
        undone.beams.at<double>(row, 1) = c0.x - state.shift[0] + cs * d.x + sn * d.y;
        undone.beams.at<double>(row, 2) = c0.y - state.shift[1] - sn * d.x + cs * d.y;
    }
    PatternState unscale;
    // Rotation and shift keep their defaults here, as both have already been undone.
    unscale.scale = 1.0 / state.scale;
    const std::vector<cv::Point2d> device = undone.effectiveCoordinates(unscale);
    for (int row = 0; row < beams.rows; ++row) {
        const int to = row == 0 ? centre : (row <= centre ? row - 1 : row);
        // Column 0 of the table is left as it was; only the two coordinates are replaced.
        beams.at<double>(to, 1) = device[static_cast<std::size_t>(row)].x;
        beams.at<double>(to, 2) = device[static_cast<std::size_t>(row)].y;
    }
    c.setCustomMatrix(key, beams);
}

// The colour camera is held twice, with and without its table correction, and both must change
// together to stay one camera. The uncorrected channel named by itself is changed alone.
std::vector<int> channelsOf(int channel)
{
    if (channel == VgCaptureCalibration::kColor)
        return {VgCaptureCalibration::kColor, VgCaptureCalibration::kColorUncorrected};
    return {channel};
}

} // namespace

// "rotation:20=0,0.001,0" gives the name "rotation", channel 20 and three values. Names, counts
// and ranges are left to check at the end, so ":20=1" fails there as an unknown empty name.
Perturbation parsePerturbation(const std::string& text)
{
    const auto eq = text.find('=');
    if (eq == std::string::npos || eq == 0)
        throw std::invalid_argument("a perturbation reads name[:channel]=value[,value...], not '" + text + "'");
    Perturbation p;
    p.name = text.substr(0, eq);
    if (const auto colon = p.name.find(':'); colon != std::string::npos) {
        // Copied out before the name is cut at the colon, since the resize drops this part.
        const std::string channel = p.name.substr(colon + 1);
        p.name.resize(colon);
        const auto [end, ec] = std::from_chars(channel.data(), channel.data() + channel.size(), p.channel);
        if (ec != std::errc() || end != channel.data() + channel.size() || p.channel <= 0)
            throw std::invalid_argument("'" + channel + "' is not a channel in the perturbation '" + text + "'");
    }
    std::string values = text.substr(eq + 1);
    std::size_t start = 0;
    while (true) {
        const auto comma = values.find(',', start);
        // At the last value `comma` is npos; the huge count that results is clamped by substr to
        // the end of the text.
        p.values.push_back(number(values.substr(start, comma - start), text));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    check(p);
    return p;
}

// The shortest exact form lets parsePerturbation read back the very same doubles. Nothing is
// validated here.
std::string perturbationText(const Perturbation& p)
{
    std::string out = p.name;
    if (p.channel != 0)
        out += ':' + std::to_string(p.channel);
    out += '=';
    for (std::size_t i = 0; i < p.values.size(); ++i) {
        // The shortest form of a double takes at most 24 characters, so the conversion cannot run
        // out of room.
        char number[32];
        const auto end = std::to_chars(number, number + sizeof number, p.values[i]).ptr; // shortest exact form
        out += (i ? "," : "") + std::string(number, end);
    }
    return out;
}

std::vector<Perturbation> perturbationPreset(const std::string& name)
{
    if (name == "infield")
        return {{"ySymmRotation", 0, {0.002}},
                {"xTranslationRel", 0, {0.0003}},
                {"wavelengthScale", 0, {1.002}},
                {"patternShift", 0, {0.5, -0.3}}};
    if (name == "infieldSmall")
        return {{"ySymmRotation", 0, {0.0004}},
                {"xSymmRotation", 0, {-0.0003}},
                {"xTranslationRel", 0, {0.00015}},
                {"projectorPose", 0, {0.0005, -0.0003, 0.0002, 0.0002, -0.0001}}};
    if (name == "factoryStart") {
        // A quarter of a degree, about 0.00436 rad. The two infrared cameras take it with opposite
        // signs, so they end up about half a degree apart around x and around y.
        const double half = 0.25 * std::numbers::pi / 180.0;
        std::vector<Perturbation> set;
        for (int ch : {VgCaptureCalibration::kColor, VgCaptureCalibration::kIr0, VgCaptureCalibration::kIr1}) {
            set.push_back({"focalScale", ch, {1.0 / 1.01}});
            set.push_back({"principalPoint", ch, {-6.0, 4.0}});
            set.push_back({"distortion", ch, {0.1}});
        }
        // The order of turn and shift does not matter for one camera: the turn keeps its centre
        // and the shift keeps its orientation.
        set.push_back({"rotation", VgCaptureCalibration::kIr0, {half, -half, 0.0}});
        set.push_back({"shift", VgCaptureCalibration::kIr0, {0.003, 0.0, 0.0}});
        set.push_back({"rotation", VgCaptureCalibration::kIr1, {-half, half, 0.0}});
        set.push_back({"shift", VgCaptureCalibration::kIr1, {0.0, -0.003, 0.0}});
        return set;
    }
    throw std::invalid_argument("unknown perturbation set '" + name + "' (infield, infieldSmall, factoryStart)");
}

// Works on a copy, so an exception halfway through the list leaves the caller with no partly
// changed calibration.
VgCaptureCalibration perturbCalibration(const VgCaptureCalibration& truth, const std::vector<Perturbation>& perturbations)
{
    VgCaptureCalibration c = truth;
    PatternState pattern;
    bool patternChanged = false;
    constexpr int kIr0 = VgCaptureCalibration::kIr0, kIr1 = VgCaptureCalibration::kIr1;
    for (const Perturbation& p : perturbations) {
        // Entries may be built by hand or come from a preset, neither of which has passed through
        // the parser's check.
        check(p);
        const std::vector<double>& v = p.values;
        if (p.name == "ySymmRotation" || p.name == "xSymmRotation") {
            const bool y = p.name[0] == 'y';
            driftExtrinsics(c, kIr0, y ? rotationXYZ(0, v[0], 0) : rotationXYZ(v[0], 0, 0), {0, 0, 0});
            driftExtrinsics(c, kIr1, y ? rotationXYZ(0, -v[0], 0) : rotationXYZ(-v[0], 0, 0), {0, 0, 0});
        } else if (p.name.size() == 15 && p.name.ends_with("TranslationRel")) {
            cv::Vec3d d(0, 0, 0);
            // Each camera takes half. With 0.0003 on x, the first one's translation changes by
            // -0.00015 and the second one's by +0.00015.
            d[p.name[0] - 'x'] = v[0] / 2.0;
            driftExtrinsics(c, kIr0, cv::Matx33d::eye(), -d);
            driftExtrinsics(c, kIr1, cv::Matx33d::eye(), d);
        } else if (p.name == "projectorPose") {
            const CameraSensorSimpleCV& s = simpleSensor(c, VgCaptureCalibration::kProjector);
            // Applied in the projector's own frame, so the two shifts run along its x and y axes,
            // not the device's.
            const Pose d{rotationXYZ(v[0], v[1], v[2]), {v[3], v[4], 0.0}};
            c.setCameraCalibration(VgCaptureCalibration::kProjector, withPose(s, after(cameraToDevice(s), d)));
        } else if (p.name == "rotation") {
            for (int ch : channelsOf(p.channel))
                turn(c, ch, rotationXYZ(v[0], v[1], v[2]));
        } else if (p.name == "shift") {
            for (int ch : channelsOf(p.channel))
                move(c, ch, {v[0], v[1], v[2]});
        } else if (p.name == "focalScale" || p.name == "principalPoint" || p.name == "distortion") {
            for (int ch : channelsOf(p.channel))
                changeModel(c, ch, p);
        } else {
            // Pattern entries add up whatever their place in the list: scales multiply, so 1.002
            // and 1.001 give 1.003002, while rotations and shifts are summed. The total is then
            // always taken as scale, turn, shift.
            patternChanged = true;
            if (p.name == "wavelengthScale")
                pattern.scale *= v[0];
            else if (p.name == "patternRotation")
                pattern.rotation += v[0];
            else
                pattern.shift += cv::Vec2d(v[0], v[1]);
        }
    }
    // Without a pattern entry the beam table is not touched, so a calibration that has none can
    // still have its cameras perturbed.
    if (patternChanged)
        unprojectPattern(c, pattern);
    return c;
}

} // namespace sim
