// Scanner recordings: a writer and a reader of "*.qvr" files (infrared,
// colour and grab data per frame) and of the colour + sparse "qvc" kind.
//
// File layout (integers and floats little-endian):
//   header    "KYRQVR01", u32 version (1), u32 body size, body, u32 CRC-32 of the body
//             body: u16 n + device type (n bytes), u16 n + serial (n bytes),
//                   f32 start temperature, f32 start wavelength scale,
//                   u32 channel count, per channel i32 id, i32 width, i32 height, i32 kind
//   frame     u32 'FRM1', u32 payload size, u32 CRC-32 of the payload, payload
//             payload: u32 frame index, f64 timestamp, u32 frame flags, i32 capture mode,
//                      f32 laser and hub temperature, u8 colour gains (master, red, green, blue),
//                      i32 infrared gain, f32 colour exposure, f32 infrared exposures 0 and 1,
//                      u32 image count, per image i32 channel, u32 channel flags, i32 rows,
//                      i32 cols, i32 OpenCV type, u8 encoding, u32 stored size, stored bytes
//   index     u32 'IDX1', u32 payload size, u32 CRC-32, payload: u32 count, u64 frame offsets
//   trailer   u64 offset of the index, "KYRQEND1"
// Encodings: 0 raw, 1 zlib, 2 zlib of the difference to the pixel two to the
// left (the same colour in a raw colour image), 3 JPEG (u32 stream count 1,
// u32 stream size, the stream), 4 JPEG of a raw colour image's four colour
// planes (u32 count 4, u32 size of each, the streams of the planes of the
// cells' top left, top right, bottom left and bottom right pixels).
// The image format ".TJG" stores 8-bit images of one or three channels as
// JPEG (lossy, Huffman tables optimised per stream): the colour channel's at
// the JPEG quality (a single-channel one is a raw Bayer mosaic and goes by its
// planes), every other channel's (the infrared images, whose laser dots are
// measured to a fraction of a pixel) at the infrared quality, halfway from the
// JPEG quality to 100, rounded down (half the quantiser steps: 90 gives 95).
// Any other format, ".RAW" among them, and every other image type are stored
// losslessly by the compression setting. An image whose JPEG would be larger
// than its pixels is stored losslessly too. The reader reads every encoding, whatever its format.
// Every frame is written whole and flushed before the next one starts, so a
// recording cut off by a killed program keeps every complete frame; the
// reader then finds the frames by walking the records and reports the
// damaged tail.
#pragma once

#include <opencv2/core.hpp>

#include <cstdint>
#include <cstdio>
#include <istream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class KyrQvr {
public:
    using StartPair = std::pair<float, float>; // (temperature, wavelength scale)

    // Channel kinds of addChannel.
    enum ChannelKind : int { kGrey = 1, kColour = 3 };
    // Channel flag of addChannelFlag: the channel did not deliver in this frame.
    static constexpr std::uint32_t kChannelMissing = 1;
    // Frame flag: a snapshot was requested for this frame.
    static constexpr std::uint32_t kSnapshot = 1;
    // The colour camera's channel: its single-channel images are raw Bayer mosaics.
    static constexpr int kColourChannel = 10;

    // The ".TJG" format's JPEG quality of the images of channels other than
    // the colour channel, for the JPEG quality `quality` (clamped to 1..100).
    static constexpr int infraredJpegQuality(int quality)
    {
        return ((quality < 1 ? 1 : quality > 100 ? 100 : quality) + 100) / 2;
    }

    struct Settings {
        int maxChannels = 10;           // channels a frame may hold
        bool playSnapshotsOnly = false; // reading skips frames without the snapshot flag
        bool repeatFile = false;        // reading starts again at the first frame after the last
        bool invert = false;            // reading runs from the last frame to the first
        int jpegQuality = 90;           // colour JPEG quality of the ".TJG" format, 1..100
        bool guessSize = false;         // kept for callers
        // Image format: ".TJG" stores 8-bit images as JPEG, ".RAW" (the
        // default of a writer made without settings) and others losslessly.
        std::string format = ".RAW";
        // Compression: a zlib level digit (0 stores raw), then 'R' raw pixels
        // or 'P' the left-neighbour predictor.
        std::string compress = "1R";
    };

    struct Channel {
        int id = 0;
        int width = 0;
        int height = 0;
        int kind = kGrey;
    };

    // The state of the file's end, as the reader found it.
    struct Tail {
        bool closed = false;        // index and trailer were written
        bool damaged = false;       // bytes after the last complete frame are not a valid end
        std::uint64_t offset = 0;   // where the damage starts
        std::string reason;
    };

    KyrQvr();
    explicit KyrQvr(Settings settings);
    virtual ~KyrQvr();
    KyrQvr(const KyrQvr&) = delete;
    KyrQvr& operator=(const KyrQvr&) = delete;

    const Settings& settings() const { return m_settings; }
    // Text of the last failure (empty after success).
    const std::string& lastError() const { return m_error; }

    // ---- writing ----
    bool writeOpen(const std::string& path);
    bool isWriteOpen() const { return m_out != nullptr; }
    bool addChannel(int channel, int width, int height, int kind);
    void setDeviceType(const std::string& type) { m_deviceType = type; }
    void setSerialNumber(const std::string& serial) { m_serialNumber = serial; }
    void setStartTemperatureAndWavelengthScale(StartPair pair) { m_startPair = pair; }
    // Starts a frame (the one before, when not flushed, is dropped).
    void newFrame(double timestamp, std::uint32_t flags);
    void setCaptureMode(int mode) { m_frame.captureMode = mode; }
    void setTemperatures(float laser, float hub);
    void currentFrameColorGains(std::uint8_t master, std::uint8_t red, std::uint8_t green, std::uint8_t blue);
    void currentFrameIrGain(int gain) { m_frame.irGain = gain; }
    void currentFrameColorExposureTime(float ms) { m_frame.colorExposure = ms; }
    void currentFrameIrExposureTime(float ms, int camera);
    // Keeps a copy of the image for the frame; 0, or -1 without a frame or
    // for more channels than allowed.
    int writeChannelImg(int channel, const cv::Mat& image);
    void addChannelFlag(int channel, std::uint32_t flag);
    // Stores the images (in parallel, by the image format and the compression
    // setting) and writes the frame; 0, or -1 when the write failed.
    int flushFrame();
    // Whether a frame was begun and not flushed yet.
    bool framePending() const { return m_out != nullptr && m_frame.started; }
    // Writes the index and the trailer and closes (reader or writer).
    void close(bool wasOpen = true);
    // The image format of the images written from now on (see Settings::format).
    void setFormat(const std::string& format) { m_settings.format = format; }
    // With `on`, flushFrame drops frames without the snapshot flag (reported as written).
    void snapshotsOnly(bool on) { m_snapshotsOnly = on; }
    bool snapshotsOnly() const { return m_snapshotsOnly; }
    // Sets or clears the snapshot flag of the frame being written.
    void isSnapshot(bool on);

    // ---- reading ----
    bool open(const std::string& path);
    // Reads from any stream (the reader owns it).
    bool open(std::unique_ptr<std::istream> in);
    bool isOpen() const { return m_in != nullptr; }
    const Tail& tail() const { return m_tail; }
    unsigned int frameCount() const { return static_cast<unsigned int>(m_offsets.size()); }
    // Byte offset of a frame's record; 0 when there is no such frame.
    std::uint64_t frameOffset(unsigned int frame) const { return frame < m_offsets.size() ? m_offsets[frame] : 0; }
    const std::string& deviceType() const { return m_deviceType; }
    const std::string& serialNumber() const { return m_serialNumber; }
    StartPair getStartTemperatureAndWavelengthScale() const { return m_startPair; }
    const std::vector<Channel>& channels() const { return m_channels; }
    int width(int channel) const;
    int height(int channel) const;

    // Reads the next frame; false at the end (unless repeating) and for a
    // frame that is damaged (lastError names it; the next grab goes on after it).
    bool grab();
    // The last grab failed because no frame is left (not a damaged frame).
    bool atEnd() const { return m_ended; }
    // The frame that the next grab reads (0-based); 0, or -1 when out of range.
    int seek(unsigned int frame);
    // Index of the frame read last; -1 before the first grab.
    long currentFrameIndex() const { return m_current; }

    std::uint32_t flags() const { return m_frame.flags; }
    double getTimestamp() const { return m_frame.timestamp; }
    int getCaptureMode() const { return m_frame.captureMode; }
    float getLaserTemperature() const { return m_frame.laserTemperature; }
    float getHubTemperature() const { return m_frame.hubTemperature; }
    int currentFrameColorGainMaster() const { return m_frame.gains[0]; }
    int currentFrameColorGainRed() const { return m_frame.gains[1]; }
    int currentFrameColorGainGreen() const { return m_frame.gains[2]; }
    int currentFrameColorGainBlue() const { return m_frame.gains[3]; }
    int currentFrameIrGain() const { return m_frame.irGain; }
    float currentFrameColorExposureTime() const { return m_frame.colorExposure; }
    float currentFrameIrExposureTime(int camera) const;
    std::uint32_t channelFlags(int channel) const;
    // The channel's image of the frame read last; false when it has none.
    bool retrieveChannelImg(int channel, cv::Mat& image) const;

private:
    struct Image {
        int channel = 0;
        std::uint32_t flags = 0;
        cv::Mat pixels;                 // writer: the image as given
        int rows = 0, cols = 0, type = 0;
        std::uint8_t encoding = 0;
        std::vector<std::uint8_t> stored; // reader and writer: as in the file
    };
    struct Frame {
        bool started = false;
        double timestamp = 0.0;
        std::uint32_t flags = 0;
        int captureMode = 0;
        float laserTemperature = 0.0f;
        float hubTemperature = 0.0f;
        std::uint8_t gains[4] = {0, 0, 0, 0};
        int irGain = 0;
        float colorExposure = 0.0f;
        float irExposure[2] = {0.0f, 0.0f};
        std::vector<Image> images;
    };

    bool fail(std::string message);
    bool writeHeader();
    bool writeRecord(std::uint32_t magic, const std::vector<std::uint8_t>& payload);
    void encode(Image& image) const;
    Image* imageOf(int channel);
    const Image* imageOf(int channel) const;

    bool readHeader();
    void findFrames(std::uint64_t fileSize);
    bool readIndex(std::uint64_t fileSize);
    bool readFrameAt(std::size_t index);
    long nextIndex(long from) const;

    Settings m_settings;
    std::string m_error;
    std::string m_deviceType;
    std::string m_serialNumber;
    StartPair m_startPair{0.0f, 0.0f};
    std::vector<Channel> m_channels;
    Frame m_frame;

    // Writer.
    std::FILE* m_out = nullptr;
    bool m_snapshotsOnly = false;
    bool m_headerWritten = false;
    std::uint64_t m_written = 0;

    // Reader.
    std::unique_ptr<std::istream> m_in;
    std::uint64_t m_dataStart = 0;
    std::uint64_t m_fileSize = 0;
    Tail m_tail;
    long m_current = -1;
    long m_next = 0;
    bool m_ended = false;
    std::vector<std::uint64_t> m_offsets; // writer: frames written; reader: frames found
};
