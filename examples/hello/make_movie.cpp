// Writes the hello game's opening movie, made here rather than kept as a
// binary: three seconds of a sun rising out of a night sky into dawn, with
// a soft rising chord, as MPEG-1 video and MPEG audio layer II in an MPEG
// program stream (encoders every FFmpeg build has).
//
//   make_movie FILE.mpg
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr int kWidth = 320, kHeight = 240, kFps = 25, kSeconds = 3, kRate = 44100;

struct Output {
  AVFormatContext *format = nullptr;
  AVCodecContext *codec = nullptr;
  AVStream *stream = nullptr;
};

bool OpenStream(AVFormatContext *format, AVCodecID id, Output *out) {
  const AVCodec *codec = avcodec_find_encoder(id);
  if (codec == nullptr) return false;
  out->format = format;
  out->stream = avformat_new_stream(format, nullptr);
  out->codec = avcodec_alloc_context3(codec);
  if (out->stream == nullptr || out->codec == nullptr) return false;
  AVCodecContext *c = out->codec;
  if (id == AV_CODEC_ID_MPEG1VIDEO) {
    c->width = kWidth;
    c->height = kHeight;
    c->time_base = {1, kFps};
    c->framerate = {kFps, 1};
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->bit_rate = 2000000;
    c->gop_size = 12;
  } else {
    c->sample_rate = kRate;
    c->sample_fmt = AV_SAMPLE_FMT_S16;
    av_channel_layout_default(&c->ch_layout, 2);
    c->bit_rate = 192000;
    c->time_base = {1, kRate};
  }
  if (format->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (avcodec_open2(c, codec, nullptr) < 0 || avcodec_parameters_from_context(out->stream->codecpar, c) < 0)
    return false;
  out->stream->time_base = c->time_base;
  return true;
}

// Sends a frame (null: the end) and writes every packet the encoder gives.
bool Encode(Output &out, AVFrame *frame) {
  if (avcodec_send_frame(out.codec, frame) < 0) return false;
  AVPacket *packet = av_packet_alloc();
  int result;
  while ((result = avcodec_receive_packet(out.codec, packet)) == 0) {
    av_packet_rescale_ts(packet, out.codec->time_base, out.stream->time_base);
    packet->stream_index = out.stream->index;
    if (av_interleaved_write_frame(out.format, packet) < 0) result = AVERROR(EIO);
    if (result < 0) break;
  }
  av_packet_free(&packet);
  return result == AVERROR(EAGAIN) || result == AVERROR_EOF;
}

uint8_t Clamp(double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

// Picture i: the sky brightens from night blue to dawn orange while the
// sun's disc rises from behind the ground line.
void DrawPicture(AVFrame *frame, int i) {
  const double t = i / double(kFps * kSeconds);
  const double sunX = kWidth * 0.5, sunY = kHeight * (0.95 - 0.5 * t), sunR = 28;
  for (int y = 0; y < kHeight; y++)
    for (int x = 0; x < kWidth; x++) {
      const double h = y / double(kHeight);
      double r = 10 + t * (240 - 200 * h), g = 14 + t * (130 - 60 * h), b = 60 + (1 - t) * 60 - 40 * h;
      const double d = std::hypot(x - sunX, y - sunY);
      if (d < sunR) r = 255, g = 220, b = 120;
      else if (d < sunR * 2.5) {
        const double glow = (sunR * 2.5 - d) / (sunR * 1.5) * t;
        r += (255 - r) * glow, g += (200 - g) * glow * 0.8;
      }
      if (y > kHeight * 0.8) r *= 0.25, g *= 0.3, b *= 0.3;  // the ground, dark against the light
      frame->data[0][y * frame->linesize[0] + x] = Clamp(16 + 0.257 * r + 0.504 * g + 0.098 * b);
      if (x % 2 == 0 && y % 2 == 0) {
        frame->data[1][y / 2 * frame->linesize[1] + x / 2] = Clamp(128 - 0.148 * r - 0.291 * g + 0.439 * b);
        frame->data[2][y / 2 * frame->linesize[2] + x / 2] = Clamp(128 + 0.439 * r - 0.368 * g - 0.071 * b);
      }
    }
}

// The chord's notes come in one after another and the whole fades out.
void FillSound(AVFrame *frame, int64_t first) {
  const double notes[] = {220.0, 277.18, 329.63, 440.0};
  int16_t *samples = reinterpret_cast<int16_t *>(frame->data[0]);
  for (int i = 0; i < frame->nb_samples; i++) {
    const double t = (first + i) / double(kRate);
    double v = 0;
    for (int n = 0; n < 4; n++) {
      const double start = n * 0.4;
      if (t >= start) v += std::sin(2 * M_PI * notes[n] * t) * std::min(1.0, (t - start) * 8) * 0.12;
    }
    v *= std::clamp((kSeconds - t) / 0.8, 0.0, 1.0);
    samples[2 * i] = samples[2 * i + 1] = static_cast<int16_t>(std::lround(v * 32767));
  }
}

bool Write(const char *path) {
  AVFormatContext *format = nullptr;
  if (avformat_alloc_output_context2(&format, nullptr, "mpeg", path) < 0) return false;
  Output video, audio;
  bool ok = OpenStream(format, AV_CODEC_ID_MPEG1VIDEO, &video) && OpenStream(format, AV_CODEC_ID_MP2, &audio) &&
            avio_open(&format->pb, path, AVIO_FLAG_WRITE) >= 0 && avformat_write_header(format, nullptr) >= 0;
  AVFrame *picture = av_frame_alloc(), *sound = av_frame_alloc();
  if (ok) {
    picture->format = AV_PIX_FMT_YUV420P;
    picture->width = kWidth;
    picture->height = kHeight;
    sound->format = AV_SAMPLE_FMT_S16;
    sound->nb_samples = audio.codec->frame_size;
    sound->sample_rate = kRate;
    ok = av_channel_layout_copy(&sound->ch_layout, &audio.codec->ch_layout) >= 0 &&
         av_frame_get_buffer(picture, 0) >= 0 && av_frame_get_buffer(sound, 0) >= 0;
  }
  int64_t pictures = 0, samples = 0;
  // Whichever stream is behind in time goes next, so the file interleaves.
  while (ok && (pictures < kFps * kSeconds || samples < int64_t{kRate} * kSeconds)) {
    const bool pictureNext = pictures < kFps * kSeconds &&
                             (samples >= int64_t{kRate} * kSeconds || pictures * kRate <= samples * kFps);
    if (pictureNext) {
      ok = av_frame_make_writable(picture) >= 0;
      DrawPicture(picture, static_cast<int>(pictures));
      picture->pts = pictures++;
      ok = ok && Encode(video, picture);
    } else {
      ok = av_frame_make_writable(sound) >= 0;
      FillSound(sound, samples);
      sound->pts = samples;
      samples += sound->nb_samples;
      ok = ok && Encode(audio, sound);
    }
  }
  ok = ok && Encode(video, nullptr) && Encode(audio, nullptr) && av_write_trailer(format) >= 0;
  av_frame_free(&picture);
  av_frame_free(&sound);
  avcodec_free_context(&video.codec);
  avcodec_free_context(&audio.codec);
  if (format->pb != nullptr) avio_closep(&format->pb);
  avformat_free_context(format);
  return ok;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_movie FILE.mpg\n");
    return 2;
  }
  if (!Write(argv[1])) {
    std::fprintf(stderr, "make_movie: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
