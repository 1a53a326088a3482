// The repository's scan files. A data file holds one organised grid of point
// records; a metadata file the header of the scan's point set.
//
// Data file (little-endian): the magic "KYRSCAN" and a NUL, u32 version 1,
// u32 rows, u32 columns, u32 record size 18, then rows x columns 18-byte
// point records row by row, then the CRC-32 of the record bytes.
//
// Metadata file: UTF-8 text, the line "KyrScanMeta 1", then one "key value"
// line per header field; values with a line break, a tab or '%' are written
// with %0A, %09 and %25.
#pragma once

#include "TamLib/ScanDataXYZ.h"
#include "TamLib/ScanPoints.h"

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <vector>

namespace Tamv6m2p4i30t0::ScanFile {

constexpr const wchar_t* kDataExtension = L".scan";
constexpr const wchar_t* kMetaExtension = L".meta";

// Writes a data file of the grid; false when the stream fails.
bool writeData(std::ostream& out, int rows, int cols, const std::vector<ScanPoint>& records);
// Reads a data file: 0; 170 when it cannot be opened, 26 when it is not a
// data file or its sizes are impossible, 32 when it ends early, 18 when its
// records do not match their checksum. `maxPoints` >= 0 reads at most that
// many records (then the checksum is not tested).
int readData(const std::filesystem::path& file, int& rows, int& cols, std::vector<ScanPoint>& records,
             std::int64_t maxPoints = -1);
// The grid size of a data file without its records; the codes of readData.
int readDataSize(const std::filesystem::path& file, int& rows, int& cols);

// The header of a point set as its metadata file keeps it.
struct Meta {
    Uuid id;
    Vek_1_1::String scannerType;
    double storageFactor = ScanData::HIGH_PRECISION_STORAGE_DIST_FACT;
    bool pointCloud = false;
    bool normals = false;
    double maxDistance = 0.0;
    double startPhi = 0.0, endPhi = 0.0, startTheta = 0.0, endTheta = 0.0;
    ScanObjectDesc description;
    bool hasReflStat = false;
    double reflMin = 0.0, reflMax = 0.0;
    int reflType = 0;
    bool hasDistStat = false;
    double distMin = 0.0, distMax = 0.0;
};

Meta metaOf(const PointSet& pointSet);
// Sets the header fields of `pointSet` (those of ScanDataXYZ only when it is one).
void applyMeta(const Meta& meta, PointSet& pointSet);
bool writeMeta(std::ostream& out, const Meta& meta);
// 0; 170 when the file cannot be opened, 26 when it is not a metadata file.
int readMeta(const std::filesystem::path& file, Meta& meta);

} // namespace Tamv6m2p4i30t0::ScanFile
