// Where the blocks of the extended calibration's parameter array lie, and
// how a pose block is handed to the camera-model functions
// (ExtendedCameraModel.h).
//
// The array is one contiguous run of doubles, its blocks in this order, each
// block's elements contiguous:
//
//   intrinsic set i   5 doubles  (f, cx, cy, aspect, skew)   at 5 i
//   extrinsic set e  10 doubles  a pose block                at 5 nI + 10 e
//   frame j          10 doubles  a pose block                at 5 nI + 10 (nE + j)
//   target k          3 doubles  (X, Y, Z)                   at 5 nI + 10 (nE + nF) + 3 k
//
// A pose block holds the rotation increment v at +0 (3), the translation t at
// +3 (3) and the reference quaternion qref at +6 (4, scalar first). The model
// functions take a pose as three pointers in the order v, qref, t, which is
// not the storage order: posePieces() makes them from a block's address.
//
// Nothing here tests an index: an index outside its count gives an offset
// outside its block range (or outside the array).
#pragma once

namespace Kyr::ProjectionDerivatives {

inline constexpr int kIntrinsicSize = 5;
inline constexpr int kPoseBlockSize = 10;
inline constexpr int kTargetSize = 3;

// Elements of an intrinsic set.
inline constexpr int kFocal = 0;
inline constexpr int kPrincipalX = 1;
inline constexpr int kPrincipalY = 2;
inline constexpr int kAspect = 3;
inline constexpr int kSkew = 4;

// Elements of a pose block.
inline constexpr int kPoseIncrement = 0;
inline constexpr int kPoseTranslation = 3;
inline constexpr int kPoseReference = 6;

// The counts of the array's blocks and the offsets of its blocks; the members
// of the extended bundle adjustment's variable set of the same names.
struct ParameterLayout {
    int nI = 0; // intrinsic sets
    int nE = 0; // extrinsic sets (one per camera)
    int nF = 0; // frames
    int nT = 0; // targets

    constexpr int idxIntrinsic(int i) const { return kIntrinsicSize * i; }
    constexpr int idxExtrinsic(int e) const { return kIntrinsicSize * nI + kPoseBlockSize * e; }
    constexpr int idxFrame(int j) const { return kIntrinsicSize * nI + kPoseBlockSize * (nE + j); }
    constexpr int idxTarget(int k) const { return kIntrinsicSize * nI + kPoseBlockSize * (nE + nF) + kTargetSize * k; }
    // The length of the array.
    constexpr int numVariables() const { return idxTarget(nT); }
};

// The three pieces of a pose block, in the order the model functions take them.
template <class T>
struct PosePieces {
    T* v;    // rotation increment, 3
    T* qref; // reference quaternion (w, x, y, z), 4
    T* t;    // translation, 3
};

template <class T>
constexpr PosePieces<T> posePieces(T* block)
{
    return {block + kPoseIncrement, block + kPoseReference, block + kPoseTranslation};
}

} // namespace Kyr::ProjectionDerivatives
