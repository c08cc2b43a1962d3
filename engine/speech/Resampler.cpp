/*
 * Converts 16-bit mono samples from one rate to another with libsoxr, taking the input in pieces.
 * The constructor makes the converter, or none when the rates are equal, and then Feed copies its
 * input unchanged. Feed appends the converted output of each piece, and Finish drains what the
 * converter still holds. Once Error is set, every later Feed and Finish returns false.
 * ResampleSpeech runs this whole path over one buffer.
 */
#include "Resampler.h"

#include <soxr.h>

namespace zelan {

TSpeechResampler::TSpeechResampler(int fromRate, int toRate)
    : fromRate_(fromRate), toRate_(toRate) {
    if (fromRate <= 0 || toRate <= 0) {
        Error = "invalid sample rate";
        return;
    }
    if (fromRate == toRate)
        return;
    // 16-bit in and out, so no float copies of the message; the high quality (20-bit
    // precision, linear phase, 95 % pass band) is above what a telephone line carries.
    // No dither: the same text always gives the same wave.
    soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
    io.flags |= SOXR_NO_DITHER;
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    soxr_error_t err = nullptr;
    converter_ = soxr_create(fromRate, toRate, 1, &err, &io, &quality, nullptr);
    if (err) {
        Error = err;
        soxr_delete(converter_);
        converter_ = nullptr;
    }
}

TSpeechResampler::~TSpeechResampler() {
    soxr_delete(converter_);
}

std::size_t TSpeechResampler::OutputFor(std::size_t count) const {
    if (fromRate_ <= 0 || toRate_ <= 0)
        return 0;
    // The product is divided rounding up. For example, 100 samples from 22050 to 16000 give
    // (1600000 + 22049) / 22050 = 73, where the exact value is 72.56.
    return (count * static_cast<std::size_t>(toRate_) + static_cast<std::size_t>(fromRate_) - 1) /
           static_cast<std::size_t>(fromRate_);
}

bool TSpeechResampler::Feed(const std::int16_t* samples, std::size_t count,
                            std::vector<std::int16_t>& out) {
    if (!Error.empty())
        return false;
    if (count == 0)
        return true;
    if (!converter_) {
        out.insert(out.end(), samples, samples + count);
        return true;
    }
    return process(samples, count, out);
}

bool TSpeechResampler::Finish(std::vector<std::int16_t>& out) {
    if (!Error.empty())
        return false;
    return !converter_ || process(nullptr, 0, out);
}

// Writes straight behind what `out` holds; a null input drains the converter.
bool TSpeechResampler::process(const std::int16_t* samples, std::size_t count,
                               std::vector<std::int16_t>& out) {
    std::size_t used = 0;
    do {
        // The 64 extra slots leave room for samples the converter held back from earlier calls.
        // While draining, count is 0, so each pass offers exactly 64.
        const std::size_t room = OutputFor(count - used) + 64;
        const std::size_t at = out.size();
        // Doubling the capacity keeps repeated calls from reallocating every time. The resize
        // makes soxr's target writable, and it is cut back to `made` afterwards.
        if (out.capacity() < at + room)
            out.reserve(std::max(out.capacity() * 2, at + room));
        out.resize(at + room);
        std::size_t took = 0, made = 0;
        const soxr_error_t err = soxr_process(converter_, samples ? samples + used : nullptr,
                                              count - used, &took, out.data() + at, room, &made);
        out.resize(at + made);
        if (err) {
            Error = err;
            return false;
        }
        used += took;
        // A drain pass that fills less than its room means the converter is empty. Without this
        // check, the `!samples` condition would keep the loop going.
        if (!samples && made < room)
            return true; // drained
    } while (used < count || !samples);
    return true;
}

bool ResampleSpeech(const std::vector<std::int16_t>& in, int fromRate, int toRate,
                    std::vector<std::int16_t>& out, std::string* why) {
    out.clear();
    TSpeechResampler resampler(fromRate, toRate);
    // One reservation of the estimated size usually covers both Feed and Finish.
    out.reserve(resampler.OutputFor(in.size()) + 64);
    if (!resampler.Feed(in.data(), in.size(), out) || !resampler.Finish(out)) {
        out.clear();
        if (why)
            *why = resampler.Error;
        return false;
    }
    return true;
}

} // namespace zelan
