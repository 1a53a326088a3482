// Value <-> text conversions of the base library (the String insertion and
// extraction operators of the host). Text forms:
//   integers   decimal ("-12"); unsigned char as a number
//   double     shortest text that reads back to the same value ("0.1",
//              "1e+300", "inf", "-inf", "nan")
//   bool       "true" / "false"; reading also takes "1"/"0", "on"/"off", "yes"/"no"
//   String     the text itself
//   vectors    components separated by one blank ("1 2 3")
//   Mat4d      16 numbers in storage order (column by column)
// fromText returns false and leaves `out` unchanged when the text does not
// hold exactly one value of the type (surrounding blanks are allowed).
#pragma once

#include "VekBase/String.h"
#include "VekBase/Vec.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace Vek_1_1 {

String toText(int v);
String toText(unsigned int v);
String toText(unsigned char v);
String toText(std::int64_t v);
String toText(std::uint64_t v);
String toText(double v);
String toText(float v);
String toText(bool v);
inline String toText(const String& v) { return v; }
template <class T> String toText(const SVec2d<T>& v) { return toText(v.x) + L" " + toText(v.y); }
template <class T> String toText(const SVec3d<T>& v) { return toText(v.x) + L" " + toText(v.y) + L" " + toText(v.z); }
template <class T> String toText(const Vec4d<T>& v)
{
    return toText(v.x) + L" " + toText(v.y) + L" " + toText(v.z) + L" " + toText(v.w);
}
String toText(const Mat4d<double>& m);

bool fromText(std::wstring_view text, int& out);
bool fromText(std::wstring_view text, unsigned int& out);
bool fromText(std::wstring_view text, unsigned char& out);
bool fromText(std::wstring_view text, std::int64_t& out);
bool fromText(std::wstring_view text, std::uint64_t& out);
bool fromText(std::wstring_view text, double& out);
bool fromText(std::wstring_view text, float& out);
bool fromText(std::wstring_view text, bool& out);
inline bool fromText(std::wstring_view text, String& out) { out = String(text); return true; }
bool fromText(std::wstring_view text, SVec2d<double>& out);
bool fromText(std::wstring_view text, SVec3d<double>& out);
bool fromText(std::wstring_view text, Vec3d<double>& out);
bool fromText(std::wstring_view text, Vec4d<double>& out);
bool fromText(std::wstring_view text, SVec3d<int>& out);
bool fromText(std::wstring_view text, Mat4d<double>& out);

// Narrow (ASCII) forms used by the model formats.
std::string numberText(double v);
std::string numberText(std::int64_t v);
std::string numberText(std::uint64_t v);
bool parseNumber(std::string_view text, double& out);
bool parseNumber(std::string_view text, std::int64_t& out);
bool parseNumber(std::string_view text, std::uint64_t& out);

} // namespace Vek_1_1
