#include "platform/xaudio2/xaudio2_device.h"

#include <mmdeviceapi.h>
#include <mmreg.h>
#include <xaudio2.h>

namespace platform {

namespace {

using CreateFn = HRESULT(WINAPI*)(IXAudio2**, UINT32, XAUDIO2_PROCESSOR);

// Whether there is a default output device at all. Without one a mastering
// voice cannot play, and some XAudio2 implementations (wine's) fault inside
// CreateMasteringVoice instead of failing, so the engine is not asked.
// COM stays initialised for XAudio2, which uses the same device API.
bool haveDefaultOutput() {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    IMMDeviceEnumerator* devices = nullptr;
    if (FAILED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                                reinterpret_cast<void**>(&devices))) ||
        !devices)
        return false;
    IMMDevice* output = nullptr;
    bool found = SUCCEEDED(devices->GetDefaultAudioEndpoint(eRender, eConsole, &output)) && output;
    if (output) output->Release();
    devices->Release();
    return found;
}

}  // namespace

// Nothing is released: the engine and voices live until the process ends,
// and so does a device that failed half-way (it is never handed out).
std::unique_ptr<XAudio2Device> XAudio2Device::open() {
    if (!haveDefaultOutput()) return nullptr;
    std::unique_ptr<XAudio2Device> d(new XAudio2Device());
    d->library_ = LoadLibraryA("XAudio2_8.dll");
    if (!d->library_) return nullptr;
    auto create = reinterpret_cast<CreateFn>(reinterpret_cast<void*>(GetProcAddress(d->library_, MAKEINTRESOURCEA(1))));
    if (!create) return nullptr;
    if (FAILED(create(&d->engine_, 0, XAUDIO2_DEFAULT_PROCESSOR)) || !d->engine_) return nullptr;
    if (FAILED(d->engine_->CreateMasteringVoice(&d->master_, XAUDIO2_DEFAULT_CHANNELS, XAUDIO2_DEFAULT_SAMPLERATE, 0,
                                                nullptr, nullptr, AudioCategory_GameEffects)) ||
        !d->master_)
        return nullptr;
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 2;
    format.nSamplesPerSec = 44100;
    format.nAvgBytesPerSec = 176400;
    format.nBlockAlign = 4;
    format.wBitsPerSample = 16;
    format.cbSize = 0;
    if (FAILED(d->engine_->CreateSourceVoice(&d->voice_, &format, 0, XAUDIO2_DEFAULT_FREQ_RATIO, nullptr, nullptr,
                                             nullptr)) ||
        !d->voice_)
        return nullptr;
    return d;
}

void XAudio2Device::stop() {
    if (voice_) voice_->Stop(0, XAUDIO2_COMMIT_NOW);
}

void XAudio2Device::flushSourceBuffers() {
    if (voice_) voice_->FlushSourceBuffers();
}

void XAudio2Device::submitSourceBuffer(const SubmitBuffer& b) {
    if (!voice_ || !b.audioData) return;
    XAUDIO2_BUFFER x{};
    x.Flags = b.endOfStream ? XAUDIO2_END_OF_STREAM : 0;
    x.AudioBytes = b.audioBytes;
    x.pAudioData = b.audioData;
    x.PlayBegin = b.playBegin;
    x.PlayLength = b.playLength;
    x.LoopBegin = b.loopBegin;
    x.LoopLength = b.loopLength;
    x.LoopCount = b.loopCount;
    x.pContext = nullptr;
    voice_->SubmitSourceBuffer(&x, nullptr);
}

void XAudio2Device::start() {
    if (voice_) voice_->Start(0, XAUDIO2_COMMIT_NOW);
}

uint64_t XAudio2Device::samplesPlayed() {
    if (!voice_) return 0;
    XAUDIO2_VOICE_STATE state{};
    voice_->GetState(&state, 0);
    return state.SamplesPlayed;
}

}  // namespace platform
