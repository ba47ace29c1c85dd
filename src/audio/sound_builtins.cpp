// The sound built-ins: each sends its service message to the UI thread,
// which owns the channels, and answers with what the operation returned.
#include "audio/sound_channels.h"
#include "platform/service_queue.h"
#include "vm/builtins.h"

namespace {

constexpr int32_t kFirstMessage = 1164;  // snd_load; the others follow in table order

// One message per built-in, in built-in order from snd_load; the first
// argument goes in wParam, the second in lParam.
template <int kOffset>
uint32_t Send(BuiltinArgs args) {
  return static_cast<uint32_t>(SendService(kFirstMessage + kOffset, args.word(0), args.word(1)));
}

// Volume and pan of channel -1 are the master's, with their own messages.
template <uint32_t kChannelMessage, uint32_t kMasterMessage>
uint32_t SendLevel(BuiltinArgs args) {
  if (args.integer(0) == -1) return static_cast<uint32_t>(SendService(kMasterMessage, 0, args.word(1)));
  return static_cast<uint32_t>(SendService(kChannelMessage, args.word(0), args.word(1)));
}

const BuiltinBinding kSoundBuiltins[] = {
    {BI_snd_load, Send<0>},
    {BI_snd_loads, Send<1>},
    {BI_snd_free, Send<2>},
    {BI_snd_play, Send<3>},
    {BI_snd_stop, Send<4>},
    {BI_snd_pause, Send<5>},
    {BI_snd_replay, Send<6>},
    {BI_snd_setvol, SendLevel<1175, 1171>},
    {BI_snd_getvol, SendLevel<1176, 1172>},
    {BI_snd_setpan, SendLevel<1177, 1173>},
    {BI_snd_getpan, SendLevel<1178, 1174>},
    {BI_snd_setfreq, Send<15>},
    {BI_snd_getfreq, Send<16>},
    {BI_snd_isplay, Send<17>},
    {BI_snd_setloop, Send<18>},
    {BI_snd_setpos, Send<19>},
    {BI_snd_getpos, Send<20>},
    {BI_snd_getlen, Send<21>},
    {BI_snd_gettext, Send<22>},
    {BI_snd_setmargin, Send<23>},
    {BI_snd_setchorus, Send<24>},
    {BI_snd_setcompressor, Send<25>},
    {BI_snd_setdistortion, Send<26>},
    {BI_snd_setecho, Send<27>},
    {BI_snd_setflanger, Send<28>},
    {BI_snd_setgargle, Send<29>},
    {BI_snd_setparameq, Send<30>},
    {BI_snd_setreverb, Send<31>},
};

}  // namespace

void BindSoundBuiltins() { BindBuiltins(kSoundBuiltins); }
