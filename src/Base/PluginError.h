// The plug-in's coded errors. The numbers are what the host shows ("error
// 0x9808: ..."), what the shared progress status carries (a user stop writes
// 0x9807) and what the recording loop returns as its stop reason; codes with
// a text map to it through KyrException's table.
#pragma once

enum class PluginError : int {
    RawDataMissing = 0xFD,        // the scan splitter finds no raw data
    NoSdCard = 0x9800,
    NoProjectsLocation = 0x9801,
    NotWritable = 0x9802,         // with the path
    CannotDisplayVideo = 0x9803,
    CannotCreateViewer = 0x9804,
    FileEnd = 0x9805,
    TrackLoss = 0x9806,
    UserStop = 0x9807,
    NotLoadable = 0x9808,         // with the path
    NoDevice = 0x9809,
    NoDeviceData = 0x980A,
    CorruptData = 0x980B,
    NoSpaceLeft = 0x980C,
    I2cFailed = 0x980D,           // no text of its own
    NewSequence = 0x980E,
    SensorReset = 0x980F,         // no text of its own
    CalibrationManagementFailed = 0x9810,  // with the command's token and the device's ident
    TemperatureTooHigh = 0x9811,
    TemperatureTooLow = 0x9812,
};

// The number of `error` where an int code crosses: the host's exception
// record, the progress status, the recording loop's result.
[[nodiscard]] constexpr int errorCode(PluginError error) { return static_cast<int>(error); }
