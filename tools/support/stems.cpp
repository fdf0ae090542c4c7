#include "tools/support/stems.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>

#include "app/audio_capture.h"
#include "music/audio_output.h"
#include "music/channels.h"
#include "music/mixer.h"
#include "timeline/printable.h"
#include "timeline/records.h"
#include "text/write_file.h"

namespace {

StemRecorder* activeRecorder = nullptr;

void recordBlock(const MixerBlock& block) {
    if (activeRecorder) activeRecorder->onBlock(block);
}

}  // namespace

std::string channelRecordName(const uint8_t* r) {
    if (!r) return {};
    const char* name = reinterpret_cast<const char*>(r + ChannelRec::name);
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
    if (m.blockStart % kBlockFrames != 0 || block >= blocks_) return;
    const size_t first = size_t(block) * 2 * kBlockFrames;
    for (int ch = 0; ch < kChannelCount; ++ch) {
        Stem& stem = byChannel_[ch];
        if (ch >= m.channels) {
            // Not mixed in this block: silence, if the channel has a stem.
            if (!stem.samples.empty()) std::fill_n(stem.samples.begin() + first, 2 * kBlockFrames, int16_t(0));
            continue;
        }
        if (stem.samples.empty()) {
            stem.samples.assign(size_t(blocks_) * 2 * kBlockFrames, 0);
            stem.label = channelLabel(ch, channelRecordName(sequencer().channels.record[ch]));
        }
        const int16_t* in = audioOutput().channelBuffers[ch];
        int16_t* out = stem.samples.data() + first;
        for (int s = 0; s < kBlockFrames; ++s) {
            float weight = mixWeight(s, ch, m.lastFrame, m.volumeWeight);
            out[2 * s] = mixSample(mixTermLeft(float(loadSample(in + 2 * s)), m.leftGain[ch], weight), m.masterGain);
            out[2 * s + 1] =
                mixSample(mixTermRight(float(loadSample(in + 2 * s + 1)), m.rightGain[ch], weight), m.masterGain);
        }
    }
}

namespace {

namespace fs = std::filesystem;

// In the stems folder: the lock two runs take turns on, and the list of the
// files of the set last written there.
constexpr const char* kLockName = ".fx-stems.lock";
constexpr const char* kManifestName = ".fx-stems";
constexpr const char* kManifestHeader =
    "# fx stems: the files of the set last written here, one a line. The next\n"
    "# fxtool audio --stems into this folder removes those it does not write.\n";

// A name of a set's file: mix.wav or LABEL.wav, letters, digits, '-' and '_'
// before ".wav" (what channelLabel makes). Nothing else is ever removed.
bool isSetName(const std::string& name) {
    if (name.size() < 5 || name.compare(name.size() - 4, 4, ".wav") != 0) return false;
    for (size_t i = 0; i + 4 < name.size(); ++i) {
        char c = name[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
            return false;
    }
    return true;
}

std::set<std::string> readManifest(const fs::path& file) {
    std::set<std::string> names;
    std::ifstream in(file, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (isSetName(line)) names.insert(line);
    }
    return names;
}

bool writeManifest(const fs::path& file, const std::set<std::string>& names, std::string& error) {
    std::string text = kManifestHeader;
    for (const std::string& n : names) text += n + "\n";
    return writeFileReplacing(file.string(), text.data(), text.size(), &error);
}

void sayWaiting(const std::string& lock) {
    std::fprintf(stderr, "%s: another run is writing stems into this folder; waiting for it\n",
                 printable(fs::path(lock).parent_path().string()).c_str());
}

// DIR with its symbolic links followed, so that a link to a folder not made
// yet makes that folder.
fs::path followedFolder(const fs::path& dir) {
    fs::path folder = dir;
    std::error_code ec;
    for (int hops = 0; hops < 40 && fs::is_symlink(fs::symlink_status(folder, ec)); ++hops) {
        fs::path to = fs::read_symlink(folder, ec);
        if (ec || to.empty()) break;
        folder = to.is_absolute() ? to : folder.parent_path() / to;
    }
    return folder;
}

}  // namespace

bool writeStems(const std::string& dir, const std::vector<uint8_t>& mixWav, const std::vector<const Stem*>& stems,
                std::string& error) {
    std::error_code ec;
    fs::path folder(dir);
    fs::create_directories(followedFolder(folder), ec);
    if (!fs::is_directory(folder)) {
        error = printable(dir) + ": cannot make the folder" +
                (ec ? ": " + ec.message() : std::string(": something else is there"));
        return false;
    }
    // One run at a time from here until the set is in place: two runs into
    // one folder give the set of one of them.
    FileLock lock;
    if (!lock.acquire((folder / kLockName).string(), &error, sayWaiting)) return false;
    const std::set<std::string> before = readManifest(folder / kManifestName);

    // Every file written before any is put in place: a failure leaves the
    // old set as it was.
    std::vector<PreparedFile> set;
    std::set<std::string> names;
    auto prepare = [&](const std::string& name, const std::vector<uint8_t>& bytes) {
        set.push_back(prepareFileReplacing((folder / name).string(), bytes.data(), bytes.size(), &error));
        names.insert(name);
        return bool(set.back());
    };
    if (!prepare("mix.wav", mixWav)) return false;
    for (const Stem* s : stems) {
        std::vector<uint8_t> wav = blocksWav(s->samples.data(), int32_t(s->samples.size() / (2 * kBlockFrames)));
        if (!prepare(s->label + ".wav", wav)) return false;
    }

    // While the new set goes in, the manifest lists both: a run cut short
    // still leaves every stem it may have put there listed.
    std::set<std::string> both = before;
    both.insert(names.begin(), names.end());
    if (both != before && !writeManifest(folder / kManifestName, both, error)) return false;
    for (PreparedFile& f : set)
        if (!commitPrepared(f, &error)) return false;

    // The old set's stems that the new one lacks (channels the song no
    // longer has): only what the manifest lists, only plain files.
    for (const std::string& name : before) {
        if (names.count(name)) continue;
        fs::path stale = folder / name;
        if (fs::symlink_status(stale, ec).type() == fs::file_type::regular) fs::remove(stale, ec);
    }
    return both == names || writeManifest(folder / kManifestName, names, error);
}
