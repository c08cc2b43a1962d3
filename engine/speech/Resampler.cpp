#include "Resampler.h"

#include <samplerate.h>

#include <cmath>

namespace zelan {

bool ResampleSpeech(const std::vector<std::int16_t>& in, int fromRate, int toRate,
                    std::vector<std::int16_t>& out, std::string* why) {
    out.clear();
    if (fromRate <= 0 || toRate <= 0) {
        if (why)
            *why = "invalid sample rate";
        return false;
    }
    if (in.empty())
        return true;
    if (fromRate == toRate) {
        out = in;
        return true;
    }
    const double ratio = static_cast<double>(toRate) / fromRate;
    std::vector<float> src(in.size());
    src_short_to_float_array(in.data(), src.data(), static_cast<int>(in.size()));
    std::vector<float> dst(static_cast<std::size_t>(std::ceil(in.size() * ratio)) + 16);
    SRC_DATA data{};
    data.data_in = src.data();
    data.input_frames = static_cast<long>(src.size());
    data.data_out = dst.data();
    data.output_frames = static_cast<long>(dst.size());
    data.src_ratio = ratio;
    data.end_of_input = 1;
    if (const int err = src_simple(&data, SRC_SINC_MEDIUM_QUALITY, 1); err != 0) {
        if (why)
            *why = src_strerror(err);
        return false;
    }
    out.resize(static_cast<std::size_t>(data.output_frames_gen));
    src_float_to_short_array(dst.data(), out.data(), static_cast<int>(out.size()));
    return true;
}

} // namespace zelan
