// Reading a sound's PCM, and the stream threads that keep a streamed
// channel's ring filled: each polls its buffer's play cursor and refills the
// half the cursor has left.
#include <algorithm>
#include <chrono>
#include <cstring>

#include "audio/sound_channels.h"

namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(10);

uint8_t SilenceByte(const SoundChannel &channel) { return channel.format.bits == 8 ? 128 : 0; }

// Back to the loop start; false when that cannot be done.
bool Rewind(SoundChannel &channel) {
  const uint32_t start = channel.loopStart.load();
  if (channel.decoder) return channel.decoder->SeekFrame(start / channel.format.BlockAlign());
  channel.readOffset = start;
  return true;
}

void StreamLoop(SoundChannel *channel) {
  bool half1Due = true;
  while (!channel->stopRequest.load()) {
    uint32_t play, write;
    BufferCursors(channel->buffer.get(), &play, &write);
    const bool inFirstHalf = play < channel->ringBytes / 2;
    if (inFirstHalf && half1Due) {
      RefillHalf(*channel, 1);
      half1Due = false;
    } else if (!inFirstHalf && !half1Due) {
      RefillHalf(*channel, 0);
      half1Due = true;
    }
    std::this_thread::sleep_for(kPollInterval);
  }
}

}  // namespace

uint32_t ReadPcm(SoundChannel &channel, uint8_t *dest, uint32_t len) {
  if (channel.decoder) return channel.decoder->Read(dest, len);
  const uint32_t left = channel.dataSize - std::min(channel.readOffset, channel.dataSize);
  const uint32_t count = std::min(len, left);
  std::memcpy(dest, channel.image.data() + channel.dataOffset + channel.readOffset, count);
  channel.readOffset += count;
  std::memset(dest + count, SilenceByte(channel), len - count);
  return count;
}

void RefillHalf(SoundChannel &channel, int half) {
  MixBuffer *buffer = channel.buffer.get();
  if (channel.ended.load()) StopBuffer(buffer);
  const uint32_t size = channel.ringBytes / 2;
  uint8_t *region = buffer->bytes.data() + static_cast<size_t>(size) * half;
  uint32_t done = 0;
  // A loop start that gives nothing after a rewind ends the stream rather
  // than spinning.
  bool rewound = false;
  while (done < size) {
    const uint32_t got = ReadPcm(channel, region + done, size - done);
    done += got;
    if (done == size) break;
    if (!channel.streamLoop) {
      if (got == 0) channel.ended.store(true);
      break;
    }
    if ((got == 0 && rewound) || !Rewind(channel)) {
      channel.ended.store(true);
      break;
    }
    rewound = true;
  }
  channel.bytesWritten.fetch_add(size);
}

bool StartStreamThread(SoundChannel &channel) {
  try {
    channel.thread = std::thread(StreamLoop, &channel);
  } catch (const std::system_error &) {
    return false;
  }
  return true;
}

void StopStreamThread(SoundChannel &channel) {
  if (!channel.thread.joinable()) return;
  channel.stopRequest.store(true);
  channel.thread.join();
  channel.stopRequest.store(false);
}
