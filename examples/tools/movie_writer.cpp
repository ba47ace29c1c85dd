/*
 * Encodes a Movie into an MPEG program stream with FFmpeg. WriteMovie opens an MPEG-1 video
 * encoder and an MP2 audio encoder through OpenStream, each kept in an Output that ties codec,
 * stream and muxer together. It then repeatedly serves whichever stream lags in time, fills a
 * frame from the movie's callbacks through ToYuv or FillSound, and hands it to Encode, which
 * writes the packets that result. Null frames then drain both encoders before the trailer is
 * written and everything is freed.
 */
#include "movie_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr int kRate = 44100;

struct Output {
  AVFormatContext *format = nullptr;
  AVCodecContext *codec = nullptr;
  AVStream *stream = nullptr;
};

// Stores what it allocates in *out before checking it, so WriteMovie can free the codec context
// even when opening fails.
bool OpenStream(AVFormatContext *format, AVCodecID id, const Movie &movie, Output *out) {
  const AVCodec *codec = avcodec_find_encoder(id);
  if (codec == nullptr) return false;
  out->format = format;
  out->stream = avformat_new_stream(format, nullptr);
  out->codec = avcodec_alloc_context3(codec);
  if (out->stream == nullptr || out->codec == nullptr) return false;
  AVCodecContext *c = out->codec;
  // The time bases tick once a picture for video and once a sample for audio, so pts values are
  // simply picture indices and sample counts.
  if (id == AV_CODEC_ID_MPEG1VIDEO) {
    c->width = movie.width;
    c->height = movie.height;
    c->time_base = {1, movie.fps};
    c->framerate = {movie.fps, 1};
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
  // This is only a request: the muxer may pick its own time base when the header is written, which
  // is why Encode rescales every packet.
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
  // EAGAIN ends the loop once the encoder needs more input, and EOF once a null frame has drained
  // it; both count as success. A write failure is turned into EIO, so it reports false.
  return result == AVERROR(EAGAIN) || result == AVERROR_EOF;
}

// Rounds, then clamps to a byte; white (255, 255, 255) gives luma 16 + 0.859 × 255 ≈ 235.
uint8_t Clamp(double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

// BT.601 studio range; each chroma sample is the mean of its 2x2 pixels.
void ToYuv(const Movie &movie, const std::vector<uint8_t> &rgb, AVFrame *frame) {
  const int w = movie.width;
  for (int y = 0; y < movie.height; y++)
    for (int x = 0; x < w; x++) {
      const uint8_t *p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
      frame->data[0][y * frame->linesize[0] + x] = Clamp(16 + 0.257 * p[0] + 0.504 * p[1] + 0.098 * p[2]);
    }
  for (int y = 0; y < movie.height; y += 2)
    for (int x = 0; x < w; x += 2) {
      double r = 0, g = 0, b = 0;
      for (int i = 0; i < 4; i++) {
        // i walks the 2x2 block: i / 2 picks row y or y + 1, and i % 2 picks column x or x + 1, so
        // both dimensions must be even.
        const uint8_t *p = &rgb[(static_cast<size_t>(y + i / 2) * w + x + i % 2) * 3];
        r += p[0] / 4.0, g += p[1] / 4.0, b += p[2] / 4.0;
      }
      frame->data[1][y / 2 * frame->linesize[1] + x / 2] = Clamp(128 - 0.148 * r - 0.291 * g + 0.439 * b);
      frame->data[2][y / 2 * frame->linesize[2] + x / 2] = Clamp(128 + 0.439 * r - 0.368 * g - 0.071 * b);
    }
}

void FillSound(const Movie &movie, int64_t first, AVFrame *frame) {
  int16_t *samples = reinterpret_cast<int16_t *>(frame->data[0]);
  for (int i = 0; i < frame->nb_samples; i++) {
    float left = 0, right = 0;
    movie.sound((first + i) / double(kRate), &left, &right);
    samples[2 * i] = static_cast<int16_t>(std::lround(std::clamp(left, -1.0f, 1.0f) * 32767));
    samples[2 * i + 1] = static_cast<int16_t>(std::lround(std::clamp(right, -1.0f, 1.0f) * 32767));
  }
}

}  // namespace

bool WriteMovie(const std::string &path, const Movie &movie) {
  AVFormatContext *format = nullptr;
  if (avformat_alloc_output_context2(&format, nullptr, "mpeg", path.c_str()) < 0) return false;
  Output video, audio;
  bool ok = OpenStream(format, AV_CODEC_ID_MPEG1VIDEO, movie, &video) &&
            OpenStream(format, AV_CODEC_ID_MP2, movie, &audio) &&
            avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(format, nullptr) >= 0;
  AVFrame *picture = av_frame_alloc(), *sound = av_frame_alloc();
  if (ok) {
    picture->format = AV_PIX_FMT_YUV420P;
    picture->width = movie.width;
    picture->height = movie.height;
    sound->format = AV_SAMPLE_FMT_S16;
    // Every audio frame carries exactly the encoder's frame size, so the last one can run up to a
    // frame past `seconds`.
    sound->nb_samples = audio.codec->frame_size;
    sound->sample_rate = kRate;
    ok = av_channel_layout_copy(&sound->ch_layout, &audio.codec->ch_layout) >= 0 &&
         av_frame_get_buffer(picture, 0) >= 0 && av_frame_get_buffer(sound, 0) >= 0;
  }
  std::vector<uint8_t> rgb(static_cast<size_t>(movie.width) * movie.height * 3);
  const int64_t lastPicture = int64_t{movie.fps} * movie.seconds, lastSample = int64_t{kRate} * movie.seconds;
  int64_t pictures = 0, samples = 0;
  // Whichever stream is behind in time goes next, so the file interleaves.
  while (ok && (pictures < lastPicture || samples < lastSample)) {
    // Compares pictures / fps with samples / 44100, cross-multiplied to stay in integers; ties go
    // to the picture. At 25 fps, after one picture and 1152 samples, 44100 > 28800, so audio goes
    // next.
    const bool pictureNext =
        pictures < lastPicture && (samples >= lastSample || pictures * kRate <= samples * movie.fps);
    if (pictureNext) {
      // If the encoder still references the last buffer, this gives the frame a fresh one, so
      // repainting cannot alter a picture already sent.
      ok = av_frame_make_writable(picture) >= 0;
      movie.picture(static_cast<int>(pictures), rgb.data());
      ToYuv(movie, rgb, picture);
      picture->pts = pictures++;
      ok = ok && Encode(video, picture);
    } else {
      ok = av_frame_make_writable(sound) >= 0;
      FillSound(movie, samples, sound);
      sound->pts = samples;
      samples += sound->nb_samples;
      ok = ok && Encode(audio, sound);
    }
  }
  // Null frames flush each encoder's delayed packets; the trailer is written only if both flushes
  // succeed.
  ok = ok && Encode(video, nullptr) && Encode(audio, nullptr) && av_write_trailer(format) >= 0;
  av_frame_free(&picture);
  av_frame_free(&sound);
  avcodec_free_context(&video.codec);
  avcodec_free_context(&audio.codec);
  if (format->pb != nullptr) avio_closep(&format->pb);
  avformat_free_context(format);
  return ok;
}
