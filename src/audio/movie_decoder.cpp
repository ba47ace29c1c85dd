// The movie decoder: FFmpeg's demuxer reading through our file layer (so
// packed files and archives play), its decoders on their own threads, and
// the conversions the player needs: pictures into YUV 4:2:0 in studio
// range (most movies are that already and pass through untouched), sound
// into stereo floats at the mixer's rate.
#include "audio/movie_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <utility>
#include <climits>
#include <cmath>

#include "files/exp_file.h"

namespace {

// The buffer comes from av_malloc because FFmpeg owns it through the AVIO context and may replace
// it. Close frees io->buffer, not this pointer.
constexpr int kIoBufferBytes = 64 * 1024;
// A demuxer that keeps giving packets without reading on is stopped here.
constexpr int kMaxPacketsInPlace = 100000;
// No single allocation of FFmpeg's is larger for a real movie (an 8K picture
// of 16-bit samples is 66 MB); damaged headers ask for gigabytes.
constexpr size_t kMaxAllocation = 256 << 20;
constexpr int kMinSoundRate = 100;  // slower sound would be stretched without bound

// The deleter of a picture's owner, so the frame lives exactly as long as some picture refers to
// it.
void FreeFrame(AVFrame *frame) { av_frame_free(&frame); }

// A failed read becomes EIO. A read of zero bytes becomes EOF, which ends the demuxer instead of
// making it retry.
int ReadPacket(void *opaque, uint8_t *buffer, int size) {
  uint32_t got = 0;
  if (!static_cast<ExpFile *>(opaque)->Read(buffer, static_cast<uint32_t>(size), &got)) return AVERROR(EIO);
  return got == 0 ? AVERROR_EOF : static_cast<int>(got);
}

// AVSEEK_SIZE asks only for the size. The AVSEEK_FORCE bit is masked off before whence is mapped
// to ExpFile's origins 0, 1 and 2. A negative result turns into EINVAL.
int64_t SeekFile(void *opaque, int64_t offset, int whence) {
  ExpFile *file = static_cast<ExpFile *>(opaque);
  if (whence & AVSEEK_SIZE) return file->Size();
  const int origin = (whence & ~AVSEEK_FORCE) == SEEK_CUR ? 1 : (whence & ~AVSEEK_FORCE) == SEEK_END ? 2 : 0;
  const int64_t at = file->Seek(offset, origin);
  return at < 0 ? AVERROR(EINVAL) : at;
}

}  // namespace

struct MovieDecoder::State {
  std::unique_ptr<ExpFile> file;
  AVIOContext *io = nullptr;
  AVFormatContext *format = nullptr;
  AVCodecContext *video = nullptr, *audio = nullptr;
  int videoIndex = -1, audioIndex = -1;
  AVPacket *packet = nullptr;
  AVFrame *frame = nullptr;
  SwsContext *scaler = nullptr;
  // The key of the cached converter: it is rebuilt only when a frame's size, format or range
  // differs.
  int scalerWidth = 0, scalerHeight = 0, scalerFormat = -1;
  bool scalerFull = false;
  SwrContext *resampler = nullptr;
  AVChannelLayout resamplerLayout{};
  // The key of the cached resampler, matched against each sound frame in PrepareResampler.
  int resamplerRate = 0, resamplerFormat = -1;
  int32_t rate = 48000;
  double start = 0;                 // the container's start, in seconds
  double nextPicture = 0;           // for pictures without a time
  double nextSound = 0;             // where the sound decoded so far ends
  bool soundTimed = false;          // nextSound was set from a frame's time
  // draining: reading has ended and the decoders still hold frames. ended: those frames have been
  // taken, so Step returns false.
  bool draining = false, ended = false;
  int packetsInPlace = 0;
  // avio_tell at the previous packet, for StandingStill.
  int64_t lastPosition = -1;

  ~State() { Close(); }

  // Each free sets its pointer to null. Close can therefore run again from the destructor after a
  // failed Open. With custom I/O the demuxer does not free `io`, so its buffer and context are
  // freed here.
  void Close() {
    avcodec_free_context(&video);
    avcodec_free_context(&audio);
    avformat_close_input(&format);
    if (io != nullptr) av_freep(&io->buffer);
    avio_context_free(&io);
    av_packet_free(&packet);
    av_frame_free(&frame);
    sws_freeContext(scaler);
    scaler = nullptr;
    swr_free(&resampler);
    av_channel_layout_uninit(&resamplerLayout);
    videoIndex = audioIndex = -1;
  }

  // Null when there is no decoder or it will not open; the context is freed then. pkt_timebase
  // lets the decoder read packet times in the stream's base.
  AVCodecContext *OpenCodec(int index) {
    const AVStream *stream = format->streams[index];
    const AVCodec *codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (codec == nullptr) return nullptr;
    AVCodecContext *context = avcodec_alloc_context3(codec);
    if (context == nullptr) return nullptr;
    context->thread_count = 0;  // as many as the machine has
    // Pictures larger than this make the decoder fail instead of allocating.
    context->max_pixels = kMaxMoviePixels;
    if (avcodec_parameters_to_context(context, stream->codecpar) < 0 || avcodec_open2(context, codec, nullptr) < 0) {
      avcodec_free_context(&context);
      return nullptr;
    }
    context->pkt_timebase = stream->time_base;
    return context;
  }

  bool OpenInput() {
    // Failures leave already-made pieces in place; Open's Close releases them.
    uint8_t *buffer = static_cast<uint8_t *>(av_malloc(kIoBufferBytes));
    if (buffer == nullptr) return false;
    io = avio_alloc_context(buffer, kIoBufferBytes, 0, file.get(), ReadPacket, nullptr, SeekFile);
    if (io == nullptr) {
      av_free(buffer);
      return false;
    }
    format = avformat_alloc_context();
    if (format == nullptr) return false;
    format->pb = io;
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    // A playlist or manifest inside a movie would have FFmpeg open other
    // files or the network; everything comes through our file opener.
    AVDictionary *options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "", 0);
    const int opened = avformat_open_input(&format, nullptr, nullptr, &options);  // frees format on failure
    av_dict_free(&options);
    if (opened < 0) return false;
    if (avformat_find_stream_info(format, nullptr) < 0) return false;
    // The container's start in seconds. Seconds subtracts it, so movie times begin near 0.
    start = format->start_time != AV_NOPTS_VALUE ? format->start_time / double{AV_TIME_BASE} : 0;
    const int videoStream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (videoStream >= 0) {
      const AVCodecParameters *p = format->streams[videoStream]->codecpar;
      // Streams with no size, or more pixels than kMaxMoviePixels, are dropped before a decoder
      // opens. The 64-bit product keeps width × height from overflowing.
      if (p->width > 0 && p->height > 0 && int64_t{p->width} * p->height <= kMaxMoviePixels &&
          (video = OpenCodec(videoStream)) != nullptr)
        videoIndex = videoStream;
    }
    // Audio is chosen in relation to the video stream and opens even when the video failed, so a
    // movie may play as sound only.
    const int audioStream = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, videoStream, nullptr, 0);
    if (audioStream >= 0 && (audio = OpenCodec(audioStream)) != nullptr) audioIndex = audioStream;
    packet = av_packet_alloc();
    frame = av_frame_alloc();
    // Open succeeds with either stream alone.
    return (video != nullptr || audio != nullptr) && packet != nullptr && frame != nullptr;
  }

  // For example, timestamp 90000 in a 1/90000 base with a 0.5 s start gives 0.5 s.
  double Seconds(int64_t timestamp, int index) const {
    return timestamp * av_q2d(format->streams[index]->time_base) - start;
  }

  // The frame's pixel shape comes first, then the stream's, then square pixels. 720 × 576 with
  // 16:15 pixels gives 1.333.
  double Aspect(const AVFrame &f) const {
    AVRational shape = f.sample_aspect_ratio;
    if (shape.num <= 0 || shape.den <= 0) shape = format->streams[videoIndex]->sample_aspect_ratio;
    const double pixel = shape.num > 0 && shape.den > 0 ? av_q2d(shape) : 1.0;
    return pixel * f.width / f.height;
  }

  // A converter into studio-range 4:2:0 for frames of this size, format
  // and range.
  SwsContext *Scaler(const AVFrame &f, bool full) {
    if (scaler != nullptr && scalerWidth == f.width && scalerHeight == f.height && scalerFormat == f.format &&
        scalerFull == full)
      return scaler;
    sws_freeContext(scaler);
    scaler = sws_alloc_context();
    if (scaler == nullptr) return nullptr;
    // Only format and range change; the picture keeps its size.
    const std::pair<const char *, int64_t> settings[] = {
        {"srcw", f.width}, {"srch", f.height}, {"src_format", f.format}, {"src_range", full ? 1 : 0},
        {"dstw", f.width}, {"dsth", f.height}, {"dst_format", AV_PIX_FMT_YUV420P}, {"dst_range", 0},
        {"sws_flags", SWS_BILINEAR}};
    for (const auto &[name, value] : settings) av_opt_set_int(scaler, name, value, 0);
    if (sws_init_context(scaler, nullptr, nullptr) < 0) {
      sws_freeContext(scaler);
      scaler = nullptr;
      return nullptr;
    }
    scalerWidth = f.width;
    scalerHeight = f.height;
    scalerFormat = f.format;
    scalerFull = full;
    return scaler;
  }

  // The frame as a picture: shared when it is studio-range 4:2:0 already,
  // converted otherwise. Null when it cannot be.
  std::shared_ptr<VideoPicture> Picture(AVFrame *decoded) {
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(decoded->format));
    if (desc == nullptr) return nullptr;
    const bool rgb = (desc->flags & AV_PIX_FMT_FLAG_RGB) != 0;
    // Full range comes either from the frame's range or from the JPEG variants of the formats.
    const bool full = decoded->color_range == AVCOL_RANGE_JPEG || decoded->format == AV_PIX_FMT_YUVJ420P ||
                      decoded->format == AV_PIX_FMT_YUVJ422P || decoded->format == AV_PIX_FMT_YUVJ444P;
    // The converter turns RGB into the SD matrix.
    const bool hd = !rgb && (decoded->colorspace == AVCOL_SPC_BT709 ||
                             (decoded->colorspace == AVCOL_SPC_UNSPECIFIED && decoded->height >= 720));
    AVFrame *kept = nullptr;
    // Studio-range 4:2:0 is cloned: the new frame refers to the decoded data instead of copying
    // it.
    if (decoded->format == AV_PIX_FMT_YUV420P && !full) {
      kept = av_frame_clone(decoded);
    } else {
      SwsContext *converter = Scaler(*decoded, full);
      kept = av_frame_alloc();
      if (converter == nullptr || kept == nullptr) {
        av_frame_free(&kept);
        return nullptr;
      }
      kept->format = AV_PIX_FMT_YUV420P;
      kept->width = decoded->width;
      kept->height = decoded->height;
      if (av_frame_get_buffer(kept, 0) < 0 ||
          sws_scale(converter, decoded->data, decoded->linesize, 0, decoded->height, kept->data, kept->linesize) < 0) {
        av_frame_free(&kept);
        return nullptr;
      }
    }
    if (kept == nullptr) return nullptr;
    auto picture = std::make_shared<VideoPicture>();
    picture->width = kept->width;
    picture->height = kept->height;
    for (int i = 0; i < 3; i++) {
      picture->planes[i] = kept->data[i];
      picture->pitches[i] = kept->linesize[i];
    }
    picture->bt709 = hd;
    picture->aspect = Aspect(*decoded);
    // The plane pointers stay valid as long as the picture holds this owner.
    picture->owner = std::shared_ptr<AVFrame>(kept, FreeFrame);
    return picture;
  }

  // Frames without a time get the time predicted by the previous frame. The prediction moves on by
  // one frame duration, so 30000/1001 fps adds about 0.0334 s and an unknown rate adds 1/25 s.
  void TakePicture(MovieOutput *out) {
    const int64_t when = frame->best_effort_timestamp;
    const double time = when != AV_NOPTS_VALUE ? Seconds(when, videoIndex) : nextPicture;
    const AVRational rate = av_guess_frame_rate(format, format->streams[videoIndex], frame);
    nextPicture = time + (rate.num > 0 && rate.den > 0 ? av_q2d(av_inv_q(rate)) : 1.0 / 25);
    // Frames with no size still advance nextPicture but produce no picture.
    if (frame->width <= 0 || frame->height <= 0) return;
    if (std::shared_ptr<VideoPicture> picture = Picture(frame)) out->pictures.push_back({std::move(picture), time});
  }

  // The resampler is rebuilt when a frame's rate, format or layout changes. An unordered or
  // invalid layout becomes the default for its channel count, with at least one channel.
  bool PrepareResampler() {
    const AVChannelLayout &layout = frame->ch_layout;
    if (resampler != nullptr && resamplerRate == frame->sample_rate && resamplerFormat == frame->format &&
        av_channel_layout_compare(&resamplerLayout, &layout) == 0)
      return true;
    swr_free(&resampler);
    av_channel_layout_uninit(&resamplerLayout);
    AVChannelLayout in{};
    if (layout.order == AV_CHANNEL_ORDER_UNSPEC || av_channel_layout_check(&layout) == 0)
      av_channel_layout_default(&in, std::max(layout.nb_channels, 1));
    else if (av_channel_layout_copy(&in, &layout) < 0)
      return false;
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    // The output is always stereo floats at the mixer's rate, whatever the movie carries.
    const bool made = swr_alloc_set_opts2(&resampler, &stereo, AV_SAMPLE_FMT_FLT, rate, &in,
                                          static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0,
                                          nullptr) == 0 &&
                      swr_init(resampler) == 0;
    av_channel_layout_uninit(&in);
    if (!made) {
      swr_free(&resampler);
      return false;
    }
    // The frame's own layout is kept rather than `in`, so the comparison on the next frame matches
    // it.
    av_channel_layout_copy(&resamplerLayout, &layout);
    resamplerRate = frame->sample_rate;
    resamplerFormat = frame->format;
    return true;
  }

  void TakeSound(MovieOutput *out) {
    if (frame->sample_rate < kMinSoundRate || frame->nb_samples <= 0 || !PrepareResampler()) return;
    // Only the first timed frame sets nextSound; later sound follows from the samples converted,
    // so timestamp jitter never shifts it. Negative times count as 0.
    if (frame->best_effort_timestamp != AV_NOPTS_VALUE && !soundTimed) {
      nextSound = std::max(Seconds(frame->best_effort_timestamp, audioIndex), 0.0);
      soundTimed = true;
    }
    // An upper bound on what this frame yields. The vector grows by that much, then shrinks to
    // what swr_convert actually wrote.
    const int room = swr_get_out_samples(resampler, frame->nb_samples);
    if (room <= 0) return;
    // The time of the first sound in this output, which the player uses to place the whole block.
    if (out->sound.empty()) out->soundTime = nextSound;
    const size_t at = out->sound.size();
    out->sound.resize(at + 2 * static_cast<size_t>(room));
    uint8_t *to = reinterpret_cast<uint8_t *>(out->sound.data() + at);
    const int got = swr_convert(resampler, &to, room, const_cast<const uint8_t **>(frame->extended_data),
                                frame->nb_samples);
    out->sound.resize(at + 2 * static_cast<size_t>(std::max(got, 0)));
    // For example, 1024 frames at 48000 Hz move the end on by about 0.0213 s.
    nextSound += std::max(got, 0) / static_cast<double>(rate);
  }

  // Everything the decoder has ready.
  void Receive(AVCodecContext *context, MovieOutput *out) {
    // This stops when the decoder wants more input, has ended, or fails.
    while (avcodec_receive_frame(context, frame) == 0) {
      if (context == video)
        TakePicture(out);
      else
        TakeSound(out);
      av_frame_unref(frame);
    }
  }

  // An empty packet puts each decoder into draining, so Receive gets the frames it still holds.
  void Drain(MovieOutput *out) {
    for (AVCodecContext *context : {video, audio}) {
      if (context == nullptr) continue;
      avcodec_send_packet(context, nullptr);
      Receive(context, out);
    }
  }

  // A demuxer that stands still while it gives packets would never end.
  bool StandingStill() {
    // Packets that arrive without the read position moving are counted. After kMaxPacketsInPlace
    // of them, reading counts as ended.
    const int64_t position = avio_tell(io);
    packetsInPlace = position == lastPosition ? packetsInPlace + 1 : 0;
    lastPosition = position;
    return packetsInPlace > kMaxPacketsInPlace;
  }
};

MovieDecoder::MovieDecoder() : state_(std::make_unique<State>()) {}
MovieDecoder::~MovieDecoder() = default;

bool MovieDecoder::Open(std::unique_ptr<ExpFile> file, int32_t rate) {
  // What FFmpeg thinks of a damaged file is the player's business, not
  // stderr's: the open fails or the movie plays what it can.
  av_log_set_level(AV_LOG_QUIET);
  // This cap applies to every FFmpeg allocation in the process, not just this movie's.
  av_max_alloc(kMaxAllocation);
  // Each Open starts from a fresh State; the previous one closes in its destructor.
  state_ = std::make_unique<State>();
  state_->file = std::move(file);
  state_->rate = rate;
  if (state_->file && state_->OpenInput()) return true;
  state_->Close();
  return false;
}

bool MovieDecoder::hasVideo() const { return state_->video != nullptr; }
bool MovieDecoder::hasAudio() const { return state_->audio != nullptr; }


// Each call reads at most one packet. After a failed read, one call returns true with draining
// set, the next drains and returns true, and later calls return false.
bool MovieDecoder::Step(MovieOutput *out) {
  State &s = *state_;
  if (s.format == nullptr || s.ended) return false;
  if (s.draining) {
    s.Drain(out);
    s.ended = true;
    return true;
  }
  if (av_read_frame(s.format, s.packet) < 0 || s.StandingStill()) {
    s.draining = true;
    return true;
  }
  // Packets of other streams, or of streams whose decoder did not open, are dropped.
  AVCodecContext *context = s.packet->stream_index == s.videoIndex   ? s.video
                            : s.packet->stream_index == s.audioIndex ? s.audio
                                                                     : nullptr;
  // A packet the decoder refuses is skipped; the next one may decode.
  if (context != nullptr && avcodec_send_packet(context, s.packet) == 0) s.Receive(context, out);
  av_packet_unref(s.packet);
  return true;
}

// Three seeks are tried in turn: by time to the start, then backward to any frame, then to byte 0.
// The decoders are then flushed, the resampler is freed so the next frame rebuilds it, and timing
// and end state are cleared.
bool MovieDecoder::Rewind() {
  State &s = *state_;
  if (s.format == nullptr) return false;
  // With stream -1, the seek target is in AV_TIME_BASE units, the same units as start_time.
  const int64_t start = s.format->start_time != AV_NOPTS_VALUE ? s.format->start_time : 0;
  if (avformat_seek_file(s.format, -1, INT64_MIN, start, start, 0) < 0 &&
      av_seek_frame(s.format, -1, start, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY) < 0 &&
      av_seek_frame(s.format, -1, 0, AVSEEK_FLAG_BYTE) < 0)
    return false;
  for (AVCodecContext *context : {s.video, s.audio})
    if (context != nullptr) avcodec_flush_buffers(context);
  swr_free(&s.resampler);
  av_channel_layout_uninit(&s.resamplerLayout);
  s.nextPicture = s.nextSound = 0;
  s.soundTimed = false;
  s.draining = s.ended = false;
  s.packetsInPlace = 0;
  return true;
}
