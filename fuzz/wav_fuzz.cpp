// Arbitrary bytes as a WAV image: accepted or not, and when accepted every
// PCM byte it names lies inside the image.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "audio/wav_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  WaveImage wave;
  if (!ReadWave({data, size}, &wave)) return 0;
  if (wave.dataOffset + wave.dataSize > size || wave.dataSize % wave.format.blockAlign != 0) abort();
  volatile uint8_t sum = 0;
  for (size_t i = 0; i < wave.dataSize; i++) sum += data[wave.dataOffset + i];
  return 0;
}
