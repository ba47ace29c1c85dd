// The mixer's cost: 64 looping channels (44.1 kHz stereo and 22.05 kHz
// mono sources, interpolated to 48 kHz, each with its own volume and pan)
// mixed into 48 kHz stereo, as CPU time per second of sound and as a share
// of one core, beside the floor of a plain float sum of as many 48 kHz
// channels with the same gains; again with two effects (echo and
// equaliser) on every channel. Then decoding a 30-second Ogg Vorbis file
// through our decoder beside libvorbisfile reading the same file alone.
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "best_time.h"
#include "audio/mixer.h"
#include "audio/ogg_file.h"
#include "audio/sound_effects.h"

namespace {

constexpr int kChannels = 64, kRuns = 5, kBlock = 512;
constexpr int kSeconds = 10;  // of sound mixed per run
constexpr int32_t kOutputRate = 48000;

double Best(const std::function<void()> &work) { return BestTime(kRuns, work); }

// Two seconds of a tone with a little noise, 16-bit.
std::unique_ptr<MixBuffer> Sound(int index) {
  const bool stereo = index % 2 == 0;
  const PcmFormat format{static_cast<uint16_t>(stereo ? 2 : 1), 16, stereo ? 44100u : 22050u};
  auto buffer = MakeMixBuffer(format, format.BytesPerSecond() * 2);
  int16_t *s = reinterpret_cast<int16_t *>(buffer->bytes.data());
  const size_t samples = buffer->bytes.size() / 2;
  for (size_t i = 0; i < samples; i++)
    s[i] = static_cast<int16_t>(3000 * std::sin(0.01 * (index + 1) * static_cast<double>(i)) + (std::rand() % 200 - 100));
  SetBufferVolume(buffer.get(), -(index * 37) % 2000);
  SetBufferPan(buffer.get(), (index * 613) % 4000 - 2000);
  return buffer;
}

double MixSeconds() {
  std::vector<float> out(2 * kBlock);
  return Best([&] {
    for (int64_t frames = 0; frames < int64_t{kOutputRate} * kSeconds; frames += kBlock) MixFrames(out.data(), kBlock);
  });
}

// The floor: as many channels of 48 kHz floats, added with their gains.
double SumSeconds() {
  std::vector<std::vector<float>> sources(kChannels, std::vector<float>(2 * kOutputRate * 2));
  for (auto &s : sources)
    for (float &v : s) v = static_cast<float>(std::rand() % 2000 - 1000) / 1000;
  std::vector<float> out(2 * kBlock);
  volatile float sink = 0;
  const double seconds = Best([&] {
    size_t at = 0;
    for (int64_t frames = 0; frames < int64_t{kOutputRate} * kSeconds; frames += kBlock) {
      std::fill(out.begin(), out.end(), 0.0f);
      for (int c = 0; c < kChannels; c++) {
        const float *s = sources[c].data() + at;
        const float gl = 0.5f + c * 0.001f, gr = 0.6f - c * 0.001f;
        for (int i = 0; i < kBlock; i++) {
          out[2 * i] += s[2 * i] * gl;
          out[2 * i + 1] += s[2 * i + 1] * gr;
        }
      }
      at = (at + 2 * kBlock) % (sources[0].size() - 2 * kBlock);
      sink = sink + out[0];
    }
  });
  return seconds;
}

void ReportMix(const char *what, double seconds, double floor) {
  const double perSecond = seconds / kSeconds * 1000;
  std::printf("%-44s %7.2f ms per second of sound (%.2f %% of a core), ratio to the floor %.2f\n", what, perSecond,
              perSecond / 10, seconds / floor);
}

std::vector<uint8_t> ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void BenchOgg() {
  const std::string path = "/tmp/tamris-bench-audio.ogg";
  const std::string command = "ffmpeg -v error -y -f lavfi -i 'sine=f=440:r=44100:d=30' -ac 2 -c:a libvorbis -q:a 4 " + path;
  if (std::system(command.c_str()) != 0) {
    std::printf("Ogg decoding: skipped (ffmpeg could not make the file)\n");
    return;
  }
  const std::vector<uint8_t> image = ReadFile(path);
  std::remove(path.c_str());
  std::vector<uint8_t> pcm(8192);
  const double ours = Best([&] {
    OggDecoder decoder;
    if (!decoder.Open(image)) std::abort();
    while (decoder.Read(pcm.data(), static_cast<uint32_t>(pcm.size())) != 0) {
    }
  });
  const double alone = Best([&] {
    FILE *file = fmemopen(const_cast<uint8_t *>(image.data()), image.size(), "rb");
    OggVorbis_File vf;
    if (ov_open(file, &vf, nullptr, 0) != 0) std::abort();
    int section;
    while (ov_read(&vf, reinterpret_cast<char *>(pcm.data()), static_cast<int>(pcm.size()), 0, 2, 1, &section) > 0) {
    }
    ov_clear(&vf);
  });
  std::printf("%-44s %7.2f ms (libvorbisfile alone %.2f ms), ratio %.2f\n", "Ogg decoding, 30 s stereo 44.1 kHz",
              ours * 1000, alone * 1000, ours / alone);
}

}  // namespace

int main() {
  SetMixerRate(kOutputRate);
  std::vector<std::unique_ptr<MixBuffer>> buffers;
  for (int i = 0; i < kChannels; i++) {
    buffers.push_back(Sound(i));
    PlayBuffer(buffers.back().get(), true);
  }
  const double floor = SumSeconds();
  std::printf("%-44s %7.2f ms per second of sound\n", "floor: float sum of 64 channels at 48 kHz", floor / kSeconds * 1000);
  ReportMix("64 channels, interpolated, volume and pan", MixSeconds(), floor);

  EffectBlocks blocks{};
  const float echo[5] = {30, 40, 120, 180, 0};
  const float equaliser[3] = {1000, 12, 6};
  std::memcpy(blocks.bytes[kEcho], echo, sizeof echo);
  std::memcpy(blocks.bytes[kParamEq], equaliser, sizeof equaliser);
  for (auto &buffer : buffers)
    SetBufferEffects(buffer.get(), EffectChain::Make((1u << kEcho) | (1u << kParamEq), blocks, kOutputRate));
  ReportMix("the same with echo and equaliser on each", MixSeconds(), floor);
  buffers.clear();

  BenchOgg();
  return 0;
}
