/*
 * Rebuilds each channel's share of the mix while the mixer runs, and writes the results as WAV
 * files beside the mix. The recorder hooks itself into the engine when constructed; from then on
 * the hook passes each mixed block to onBlock, which computes the samples again from the channel
 * buffers and gains. The caller then takes the stems and hands them to writeStems. The pointers
 * from stems() point into the recorder, so it must outlive their use.
 */
#include "tools/text/stems.h"

#include <algorithm>
#include <filesystem>

#include "app/audio_capture.h"
#include "music/audio_output.h"
#include "music/channels.h"
#include "music/mixer.h"
#include "timeline/records.h"
#include "tools/text/write_file.h"

namespace {

// The engine's hook is a plain function, so it finds its recorder through this pointer.
StemRecorder* activeRecorder = nullptr;

void recordBlock(const MixerBlock& block) {
    if (activeRecorder) activeRecorder->onBlock(block);
}

}  // namespace

std::string channelRecordName(const uint8_t* r) {
    if (!r) return {};
    const char* name = reinterpret_cast<const char*>(r + ChannelRec::name);
    // The name field may be full with no zero in it, so the scan is bounded by the field's size.
    size_t n = 0;
    while (n < size_t(ChannelRec::nameSize) && name[n]) ++n;
    return std::string(name, n);
}

std::string channelLabel(int index, const std::string& name) {
    std::string label = std::to_string(index);
    if (name.empty()) return label;
    label += '-';
    for (char c : name) {
        bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        label += keep ? c : '_';
    }
    return label;
}

StemRecorder::StemRecorder(int32_t blocks) : blocks_(blocks), byChannel_(kChannelCount) {
    for (int ch = 0; ch < kChannelCount; ++ch) byChannel_[ch].index = ch;
    activeRecorder = this;
    engine().mixerBlockHook = recordBlock;
}

StemRecorder::~StemRecorder() {
    // If a later recorder has taken over, the hook is its own and stays in place.
    if (activeRecorder == this) {
        activeRecorder = nullptr;
        engine().mixerBlockHook = nullptr;
    }
}

std::vector<const Stem*> StemRecorder::stems() const {
    std::vector<const Stem*> out;
    for (const Stem& s : byChannel_)
        if (!s.samples.empty()) out.push_back(&s);
    return out;
}

void StemRecorder::onBlock(const MixerBlock& m) {
    const int32_t block = m.blockStart / kBlockFrames;
    // Blocks that start off the block grid or past the recorded length are skipped; the latter
    // would write beyond the end of samples.
    if (m.blockStart % kBlockFrames != 0 || block >= blocks_) return;
    // Index of the block's first sample, two per frame: with 735 frames a block, block 2 starts at
    // frame 1470 and sample 2940.
    const size_t first = size_t(block) * 2 * kBlockFrames;
    for (int ch = 0; ch < kChannelCount; ++ch) {
        Stem& stem = byChannel_[ch];
        if (ch >= m.channels) {
            // Not mixed in this block: silence, if the channel has a stem.
            if (!stem.samples.empty()) std::fill_n(stem.samples.begin() + first, 2 * kBlockFrames, int16_t(0));
            continue;
        }
        // The first mixed block allocates the full length as zeros, so blocks before it are
        // silent. The label is fixed here and a later change of record does not rename the stem.
        if (stem.samples.empty()) {
            stem.samples.assign(size_t(blocks_) * 2 * kBlockFrames, 0);
            stem.label = channelLabel(ch, channelRecordName(sequencer().channels.record[ch]));
        }
        const int16_t* in = audioOutput().channelBuffers[ch];
        int16_t* out = stem.samples.data() + first;
        for (int s = 0; s < kBlockFrames; ++s) {
            // The same weight serves left and right, and it is worked out for each frame because
            // it depends on s.
            float weight = mixWeight(s, ch, m.lastFrame, m.volumeWeight);
            out[2 * s] = mixSample(mixTermLeft(float(loadSample(in + 2 * s)), m.leftGain[ch], weight), m.masterGain);
            out[2 * s + 1] =
                mixSample(mixTermRight(float(loadSample(in + 2 * s + 1)), m.rightGain[ch], weight), m.masterGain);
        }
    }
}

bool writeStems(const std::string& dir, const std::vector<uint8_t>& mixWav, const std::vector<const Stem*>& stems,
                std::string& error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path folder(dir);
    fs::create_directories(folder, ec);
    if (!fs::is_directory(folder)) {
        // The outcome is judged by whether a folder is there, not by ec, so a folder that already
        // exists is fine; ec only adds the reason to the message.
        error = dir + ": cannot make the folder" + (ec ? ": " + ec.message() : std::string(": something else is there"));
        return false;
    }
    if (!writeFileReplacing((folder / "mix.wav").string(), mixWav.data(), mixWav.size(), &error)) return false;
    for (const Stem* s : stems) {
        // blocksWav takes a count of blocks, so the sample count is divided by the two channels'
        // samples per block.
        std::vector<uint8_t> wav = blocksWav(s->samples.data(), int32_t(s->samples.size() / (2 * kBlockFrames)));
        if (!writeFileReplacing((folder / (s->label + ".wav")).string(), wav.data(), wav.size(), &error)) return false;
    }
    return true;
}
