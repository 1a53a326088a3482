// Opening a PDF document (a manual, a printable calibration board) in the
// system's viewer, at a named destination inside it where one is given.
#pragma once

#include "VekBase/String.h"

namespace VgHelper {

inline constexpr int kDocumentMissing = 171;
inline constexpr int kCannotOpen = 14;

// Starts the viewer associated with the document and does not wait for it.
// With a destination the viewer gets the options "/A" "nameddest=<destination>&navpanes=0=OpenActions"
// "/N" before the path; without one the path alone. Each is one argument of
// the program (no command line is built and no shell runs, so quotes or
// blanks in a path or destination stay text). When the viewer cannot be
// started, or none is associated, the document is opened by the shell.
// 0 when a program was started; 171 (reported with the path) when the
// document does not exist; 14 (reported) when nothing could be started.
int openPDFDocument(const Vek_1_1::String& path, const Vek_1_1::String& destination);

} // namespace VgHelper
