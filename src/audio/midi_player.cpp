// The MIDI operations behind the service messages, and the mixer source
// that plays the music: inside the source's fill the sequencer hands each
// event to the synthesizer at its frame, channel volumes passing through
// the script's volume on their way.
#include "audio/midi_player.h"

#include <fluidsynth.h>

#include <algorithm>
#include <atomic>
#include <new>
#include <vector>

#include "audio/mixer.h"
#include "files/exp_file.h"
#include "platform/error_box.h"
#include "platform/service_queue.h"
#include "platform/text.h"
#include "vm/arena.h"
#include "vm/builtins.h"

namespace {

constexpr double kSynthGain = 0.5;

constexpr int kChannels = 16;
constexpr int kChannelVolume = 7;  // the controller the script's volume scales
constexpr uint8_t kFullChannelVolume = 127;
constexpr int64_t kMaxFileBytes = 64 << 20;
constexpr int kSynthBlock = 64;  // FluidSynth's internal block

// The script's volume over the music's own: each channel-volume controller
// that passes is remembered and sent scaled, so the volume can change while
// the music plays without losing the music's volume changes.
struct VolumeTool {
  std::atomic<int32_t> volume{100};  // 0..100
  uint8_t lastSeen[kChannels] = {};  // belongs to whoever owns the synthesizer
  std::atomic<bool> resend{false};   // the next fill sends every channel's volume
  bool changed = false;              // set by the script since the load

  void Reset() {
    volume.store(100);
    std::fill_n(lastSeen, kChannels, kFullChannelVolume);
    resend.store(false);
    changed = false;
  }
  int Scaled(int value) const { return value * volume.load() / 100; }
};

void Fill(void *, float *stereo, int32_t frames);

struct Midi {
  fluid_settings_t *settings = nullptr;
  fluid_synth_t *synth = nullptr;
  int32_t rate = 48000;
  MixSource source{Fill, nullptr};
  bool attached = false;  // the mixer's thread owns the sequencer and the synthesizer
  bool loaded = false;
  MidiSequence sequence;
  MidiSequencer sequencer;
  bool repeat = false;  // for later plays
  int32_t pauseDepth = 0;
  // Published by the fill for the UI thread.
  std::atomic<bool> playing{false};
  std::atomic<uint64_t> position{0};  // frames
  VolumeTool tool;
};

Midi g_midi;

void SendVolumes() {
  for (int channel = 0; channel < kChannels; channel++)
    fluid_synth_cc(g_midi.synth, channel, kChannelVolume, g_midi.tool.Scaled(g_midi.tool.lastSeen[channel]));
}

// The channel messages 8x..Ex.
using Message = void (*)(fluid_synth_t *synth, int channel, int data1, int data2);
constexpr Message kMessages[7] = {
    [](fluid_synth_t *s, int channel, int key, int) { fluid_synth_noteoff(s, channel, key); },
    [](fluid_synth_t *s, int channel, int key, int velocity) { fluid_synth_noteon(s, channel, key, velocity); },
    [](fluid_synth_t *s, int channel, int key, int value) { fluid_synth_key_pressure(s, channel, key, value); },
    [](fluid_synth_t *s, int channel, int control, int value) {
      if (control == kChannelVolume) {
        g_midi.tool.lastSeen[channel] = static_cast<uint8_t>(value);
        value = g_midi.tool.Scaled(value);
      }
      fluid_synth_cc(s, channel, control, value);
    },
    [](fluid_synth_t *s, int channel, int program, int) { fluid_synth_program_change(s, channel, program); },
    [](fluid_synth_t *s, int channel, int value, int) { fluid_synth_channel_pressure(s, channel, value); },
    [](fluid_synth_t *s, int channel, int low, int high) { fluid_synth_pitch_bend(s, channel, high << 7 | low); },
};

class SynthOutput final : public MidiOutput {
 public:
  SynthOutput(fluid_synth_t *synth, float *stereo) : synth_(synth), stereo_(stereo) {}
  void Send(const MidiEvent &event) override {
    kMessages[(event.status >> 4) - 8](synth_, event.status & 0x0F, event.data1, event.data2);
  }
  void Render(int32_t frames) override {
    fluid_synth_write_float(synth_, frames, stereo_, 0, 2, stereo_, 1, 2);
    stereo_ += 2 * frames;
  }
  void NotesOff() override { fluid_synth_all_notes_off(synth_, -1); }

 private:
  fluid_synth_t *synth_;
  float *stereo_;
};

// On the mixer's thread, while attached.
void Fill(void *, float *stereo, int32_t frames) {
  if (g_midi.tool.resend.exchange(false)) SendVolumes();
  SynthOutput out(g_midi.synth, stereo);
  g_midi.sequencer.Advance(frames, out);
  g_midi.position.store(g_midi.sequencer.position());
  g_midi.playing.store(!g_midi.sequencer.ended());
}

// Takes the sequencer and the synthesizer back from the mixer's thread and
// silences what sounded. The synthesizer renders in blocks and keeps what
// the last fill did not take: one block rendered here drops it, so the next
// play does not begin with a scrap of the old sound.
void Halt() {
  if (g_midi.attached) DetachMixSource(&g_midi.source);
  g_midi.attached = false;
  g_midi.playing.store(false);
  fluid_synth_all_sounds_off(g_midi.synth, -1);
  static float scrap[2 * kSynthBlock];
  fluid_synth_write_float(g_midi.synth, kSynthBlock, scrap, 0, 2, scrap, 1, 2);
}

// Plays on from where the sequencer stands.
bool Run() {
  g_midi.sequencer.SetRepeat(g_midi.repeat);
  g_midi.position.store(g_midi.sequencer.position());
  g_midi.playing.store(!g_midi.sequencer.ended());
  g_midi.attached = AttachMixSource(&g_midi.source);
  if (!g_midi.attached) g_midi.playing.store(false);
  return g_midi.attached;
}

bool ReadImage(std::string_view name, std::vector<uint8_t> *image) {
  std::unique_ptr<ExpFile> file = OpenExpFile(name);
  if (!file) return false;
  const int64_t size = file->Size();
  if (size < 0 || size > kMaxFileBytes) return false;
  try {
    image->resize(static_cast<size_t>(size));
  } catch (const std::bad_alloc &) {
    return false;
  }
  uint32_t got = 0;
  return file->Read(image->data(), static_cast<uint32_t>(size), &got) && got == size;
}

int32_t Free(uint32_t, uint32_t) {
  if (!g_midi.loaded) return 1;
  Halt();
  g_midi.sequencer = {};
  g_midi.sequence = {};
  g_midi.loaded = false;
  return 1;
}

int32_t Load(uint32_t, uint32_t nameAddress) {
  if (g_midi.synth == nullptr) return 0;
  Free(0, 0);
  std::string_view name;
  std::vector<uint8_t> image;
  if (!ArenaString(nameAddress, &name) || !ReadImage(name, &image) || !ReadMidiFile(image, &g_midi.sequence)) {
    g_midi.sequence = {};
    return 0;
  }
  g_midi.tool.Reset();
  g_midi.sequencer.Start(g_midi.sequence, g_midi.rate, g_midi.repeat);
  g_midi.loaded = true;
  return 1;
}

int32_t Play(uint32_t, uint32_t) {
  g_midi.pauseDepth = 0;
  if (!g_midi.loaded) return 1;
  Halt();
  // From a clean synthesizer, whatever the last play left on its channels;
  // a volume the script set survives the reset.
  fluid_synth_system_reset(g_midi.synth);
  if (g_midi.tool.changed) SendVolumes();
  g_midi.sequencer.Start(g_midi.sequence, g_midi.rate, g_midi.repeat);
  return Run() ? 1 : 0;
}

int32_t Stop(uint32_t, uint32_t) {
  if (g_midi.loaded) {
    Halt();
    g_midi.sequencer.Rewind();
  }
  return 1;
}

// 0 after pausing music that played, 1 when nothing played.
int32_t Pause(uint32_t, uint32_t) {
  if (g_midi.pauseDepth > 0) g_midi.pauseDepth++;
  if (!g_midi.playing.load()) return 1;
  g_midi.pauseDepth = 1;
  Halt();
  return 0;
}

int32_t Replay(uint32_t, uint32_t) {
  if (g_midi.pauseDepth == 0) return 1;
  if (--g_midi.pauseDepth > 0 || !g_midi.loaded) return 1;
  return Run() ? 1 : 0;
}

int32_t SetVolume(uint32_t, uint32_t value) {
  if (!g_midi.loaded) return 1;
  g_midi.tool.volume.store(std::clamp(static_cast<int32_t>(value), 0, 100));
  g_midi.tool.changed = true;
  if (g_midi.attached)
    g_midi.tool.resend.store(true);
  else
    SendVolumes();
  return 1;
}

int32_t Volume(uint32_t, uint32_t) { return g_midi.loaded ? g_midi.tool.volume.load() : 0; }

int32_t IsPlaying(uint32_t, uint32_t) { return g_midi.playing.load() ? 1 : 0; }

int32_t Position(uint32_t, uint32_t) {
  if (!g_midi.playing.load()) return 0;
  return static_cast<int32_t>(g_midi.position.load() * 1000 / static_cast<uint64_t>(g_midi.rate));
}

int32_t SetRepeat(uint32_t flag, uint32_t) {
  g_midi.repeat = flag != 0;
  return 1;
}

struct MidiService {
  uint32_t message;
  int32_t (*run)(uint32_t wParam, uint32_t lParam);
};

constexpr MidiService kMidiServices[] = {
    {1144, Load},      {1145, Free},   {1146, Play},      {1147, Stop},     {1148, Pause},     {1149, Replay},
    {1150, SetVolume}, {1151, Volume}, {1152, IsPlaying}, {1153, Position}, {1154, SetRepeat},
};

// Where a built-in's one argument travels.
enum Place { kNone, kWParam, kLParam };

template <uint32_t kMessage, Place kPlace>
uint32_t Send(BuiltinArgs args) {
  const uint32_t word = kPlace == kNone ? 0 : args.word(0);
  return static_cast<uint32_t>(SendService(kMessage, kPlace == kWParam ? word : 0, kPlace == kLParam ? word : 0));
}

const BuiltinBinding kMidiBuiltins[] = {
    {BI_midi_load, Send<1144, kLParam>},   {BI_midi_free, Send<1145, kNone>},     {BI_midi_play, Send<1146, kWParam>},
    {BI_midi_stop, Send<1147, kWParam>},   {BI_midi_pause, Send<1148, kNone>},    {BI_midi_replay, Send<1149, kNone>},
    {BI_midi_setvol, Send<1150, kLParam>}, {BI_midi_getvol, Send<1151, kNone>},   {BI_midi_isplay, Send<1152, kNone>},
    {BI_midi_getpos, Send<1153, kNone>},   {BI_midi_repeat, Send<1154, kWParam>},
};

}  // namespace

void MidiSequencer::Start(const MidiSequence &sequence, int32_t rate, bool repeat) {
  sequence_ = &sequence;
  rate_ = rate;
  repeat_ = repeat;
  length_ = FrameAt(sequence.length);
  Rewind();
}

void MidiSequencer::Rewind() {
  cursor_ = 0;
  next_ = 0;
  ended_ = sequence_ == nullptr;
}

uint64_t MidiSequencer::FrameAt(uint64_t microseconds) const {
  return microseconds * static_cast<uint64_t>(rate_) / 1000000;
}

void MidiSequencer::Advance(int32_t frames, MidiOutput &out) {
  bool looped = false;
  while (frames > 0 && !ended_) {
    const std::vector<MidiEvent> &events = sequence_->events;
    while (next_ < events.size() && FrameAt(events[next_].time) <= cursor_) out.Send(events[next_++]);
    if (cursor_ >= length_) {
      out.NotesOff();
      // Music shorter than a block loops once a block, so that it cannot spin.
      if (!repeat_ || length_ == 0) {
        ended_ = true;
      } else if (looped) {
        break;
      } else {
        looped = true;
        cursor_ = next_ = 0;
      }
      continue;
    }
    const uint64_t due = next_ < events.size() ? FrameAt(events[next_].time) : length_;
    const int32_t run = static_cast<int32_t>(std::min<uint64_t>(static_cast<uint64_t>(frames), due - cursor_));
    out.Render(run);
    cursor_ += static_cast<uint64_t>(run);
    frames -= run;
  }
  // After the end the synthesizer's tails play out.
  if (frames > 0) out.Render(frames);
}

bool StartMidi(const std::string &soundFont) {
  EndMidi();
  // A font without an instrument a file asks for is the font's business, not
  // the player's: FluidSynth's warnings and notes stay off stderr.
  for (int level : {FLUID_WARN, FLUID_INFO, FLUID_DBG}) fluid_set_log_function(level, nullptr, nullptr);
  g_midi.rate = MixerRate();
  g_midi.settings = new_fluid_settings();
  // FluidSynth's own gain (0.2) leaves music far below the sound effects.
  if (g_midi.settings != nullptr &&
      fluid_settings_setnum(g_midi.settings, "synth.sample-rate", g_midi.rate) == FLUID_OK &&
      fluid_settings_setnum(g_midi.settings, "synth.gain", kSynthGain) == FLUID_OK)
    g_midi.synth = new_fluid_synth(g_midi.settings);
  if (g_midi.synth == nullptr || fluid_synth_sfload(g_midi.synth, soundFont.c_str(), 1) == FLUID_FAILED) {
    EndMidi();
    ErrorBox(1, "%s", Cp932("DirectMusicPerformance の初期化に失敗しました。"));
    return false;
  }
  return true;
}

void EndMidi() {
  Free(0, 0);
  if (g_midi.synth != nullptr) delete_fluid_synth(g_midi.synth);
  if (g_midi.settings != nullptr) delete_fluid_settings(g_midi.settings);
  g_midi.synth = nullptr;
  g_midi.settings = nullptr;
  g_midi.pauseDepth = 0;
  g_midi.repeat = false;
}

bool RunMidiService(uint32_t message, uint32_t wParam, uint32_t lParam, int32_t *result) {
  for (const MidiService &service : kMidiServices)
    if (service.message == message) {
      *result = service.run(wParam, lParam);
      return true;
    }
  return false;
}

void PauseMidi() { Pause(0, 0); }
void ResumeMidi() { Replay(0, 0); }
void FreeMidi() { Free(0, 0); }

void BindMidiBuiltins() { BindBuiltins(kMidiBuiltins); }

fluid_synth_t *MidiSynth() { return g_midi.synth; }
