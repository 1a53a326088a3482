// Feeds arbitrary bytes to the recording reader: open, walk every frame,
// seek and read every channel of each frame.
#include "KyrFile/KyrQvr.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    KyrQvr reader;
    if (!reader.open(std::make_unique<std::istringstream>(std::string(reinterpret_cast<const char*>(data), size))))
        return 0;
    const unsigned int frames = reader.frameCount();
    for (unsigned int i = 0; i <= frames; ++i) {
        if (!reader.grab())
            continue;
        cv::Mat image;
        for (int channel : {2, 10, 20, 21})
            reader.retrieveChannelImg(channel, image);
    }
    if (frames > 0 && reader.seek(frames - 1) == 0)
        reader.grab();
    return 0;
}
