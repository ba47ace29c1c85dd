// Arbitrary bytes as a MIDI file: accepted or not, and when accepted the
// sequence is in time order within its length, and the sequencer walks it
// to the end, and once round a loop, sending every event once a pass and
// rendering every frame asked.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "audio/midi_player.h"

namespace {

constexpr int32_t kRate = 48000;
constexpr int32_t kCall = 1 << 20;  // frames a call: large, as nothing renders

class Walk final : public MidiOutput {
 public:
  explicit Walk(const MidiSequence &sequence) : sequence_(sequence) {}
  void Send(const MidiEvent &event) override {
    if (event.status < 0x80 || event.status > 0xEF || event.time < last_ || event.time > sequence_.length) abort();
    last_ = event.time;
    sent++;
  }
  void Render(int32_t frames) override {
    if (frames <= 0) abort();
    rendered += static_cast<uint64_t>(frames);
  }
  void NotesOff() override { last_ = 0; }

  uint64_t sent = 0, rendered = 0;

 private:
  const MidiSequence &sequence_;
  uint64_t last_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  MidiSequence sequence;
  if (!ReadMidiFile({data, size}, &sequence)) return 0;
  if (sequence.length > kMidiMaxLength || sequence.events.size() > kMidiMaxEvents) abort();

  const uint64_t frames = sequence.length * kRate / 1000000;
  const uint64_t calls = frames / kCall + 2;
  MidiSequencer sequencer;
  Walk once(sequence);
  sequencer.Start(sequence, kRate, false);
  for (uint64_t i = 0; i < calls; i++) sequencer.Advance(kCall, once);
  if (!sequencer.ended() || once.sent != sequence.events.size() || once.rendered != calls * kCall) abort();

  Walk looping(sequence);
  sequencer.Start(sequence, kRate, true);
  for (uint64_t i = 0; i < calls; i++) sequencer.Advance(kCall, looping);
  if (sequencer.ended() != (frames == 0) || looping.sent < sequence.events.size()) abort();
  return 0;
}
