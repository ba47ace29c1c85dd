// MIDI music: one standard MIDI file at a time, sequenced inside a mixer
// source and played by a FluidSynth synthesizer at the output rate.
//
// Every operation runs on the UI thread, reached through service messages.
// While the music plays the mixer's thread owns the sequencer and the
// synthesizer; the UI thread takes them back by detaching the source.
#pragma once

#include <cstdint>
#include <string>

#include "audio/midi_file.h"

typedef struct _fluid_synth_t fluid_synth_t;

// Where the sequencer sends the music: the synthesizer, or nowhere.
class MidiOutput {
 public:
  virtual void Send(const MidiEvent &event) = 0;
  virtual void Render(int32_t frames) = 0;
  // At the end of the music and at each loop, so that no note hangs.
  virtual void NotesOff() = 0;

 protected:
  ~MidiOutput() = default;
};

// Walks a sequence in output frames: renders up to each event that falls
// due, sends it, and renders on.
class MidiSequencer {
 public:
  // From the start of `sequence`, which must outlive the walk.
  void Start(const MidiSequence &sequence, int32_t rate, bool repeat);
  void Rewind();
  // Looping at the end, or ending there.
  void SetRepeat(bool repeat) { repeat_ = repeat; }
  void Advance(int32_t frames, MidiOutput &out);
  uint64_t position() const { return cursor_; }  // frames into the music
  bool ended() const { return ended_; }

 private:
  uint64_t FrameAt(uint64_t microseconds) const;

  const MidiSequence *sequence_ = nullptr;
  int32_t rate_ = 48000;
  uint64_t length_ = 0, cursor_ = 0;  // frames
  size_t next_ = 0;                   // the next event to send
  bool repeat_ = false, ended_ = false;
};

// Start-up with a SoundFont; false (with the error box) when the
// synthesizer or the font cannot be had, and MIDI stays off.
bool StartMidi(const std::string &soundFont);
void EndMidi();

// Runs a MIDI service message; false when the message is not one of them.
bool RunMidiService(uint32_t message, uint32_t wParam, uint32_t lParam, int32_t *result);

// The focus pause: one pause level each.
void PauseMidi();
void ResumeMidi();
// Stops and releases the loaded music.
void FreeMidi();

// The script's built-ins.
void BindMidiBuiltins();

// The synthesizer (null while MIDI is off), for tests that look at what
// reached it.
fluid_synth_t *MidiSynth();
