// Input built-ins.
#include "host/input.h"

#include <algorithm>
#include <cstring>

#include "host/frame.h"
#include "platform/frame_window.h"
#include "platform/service_queue.h"
#include "vm/builtins.h"
#include "vm/dispatch.h"
#include "host/configuration.h"
#include "vm/threads.h"

namespace {

// Service message numbers sent through SendService for the three device reads.
enum : uint32_t {
  kServiceKeyboard = 1214,
  kServiceJoystick = 1215,
  kServiceMouse = 1216,
};

// Record sizes in bytes, cleared in full when a read fails.
constexpr uint32_t kKeyboardBytes = 256;
constexpr uint32_t kJoystickBytes = 12;
constexpr uint32_t kMouseBytes = 16;

// What each thread's previous getpoint saw: three press counters, three
// double-click counters and the wheel total.
struct PointerSnapshot {
  int32_t presses[3];
  int32_t doubleClicks[3];
  int32_t wheel;
};
// One snapshot per script thread, so each thread's getpoint reports presses and wheel motion since
// its own previous call.
PointerSnapshot g_snapshots[kScriptThreadCount] = {};

void Clear(uint32_t address, uint32_t bytes) {
  if (uint8_t *p = ArenaSpan(address, bytes)) std::memset(p, 0, bytes);
}

// Writes the values as consecutive 4-byte words from address upward.
void StoreWords(uint32_t address, std::initializer_list<int32_t> words) {
  uint32_t offset = 0;
  for (int32_t word : words) {
    ArenaStore(address + offset, word);
    offset += 4;
  }
}

// A device read: nothing while the application is inactive, and a cleared
// record whenever the read fails.
uint32_t ReadDevice(uint32_t message, uint32_t wParam, uint32_t lParam, uint32_t record, uint32_t bytes) {
  // While inactive, no service is sent; the result stays 0, so the record is cleared and 0 is
  // returned.
  int32_t result = ApplicationActive.load() != 0 ? SendService(message, wParam, lParam) : 0;
  if (result == 0) Clear(record, bytes);
  return result != 0 ? 1 : 0;
}

uint32_t GetKey(BuiltinArgs args) {
  // The caller's buffer is both the service argument and the record to clear.
  return ReadDevice(kServiceKeyboard, args.word(0), kKeyboardBytes, args.word(0), kKeyboardBytes);
}

uint32_t GetJoy(BuiltinArgs args) {
  // Word 0 is the joystick number and word 1 the record.
  return ReadDevice(kServiceJoystick, args.word(0), args.word(1), args.word(1), kJoystickBytes);
}

uint32_t GetMouse(BuiltinArgs args) { return ReadDevice(kServiceMouse, 0, args.word(0), args.word(0), kMouseBytes); }

// Maps a client point to the virtual screen through the picture's rectangle.
void ClientToScreen(int32_t *x, int32_t *y) {
  FrameRect view = ViewRect();
  if (view.width <= 0 || view.height <= 0) return;
  *x = static_cast<int32_t>(int64_t{*x - view.left} * Config.width / view.width);
  *y = static_cast<int32_t>(int64_t{*y - view.top} * Config.height / view.height);
}

void ScreenToClient(int32_t *x, int32_t *y) {
  FrameRect view = ViewRect();
  *x = static_cast<int32_t>(int64_t{view.width} * *x / Config.width + view.left);
  *y = static_cast<int32_t>(int64_t{view.height} * *y / Config.height + view.top);
}

uint32_t GetPoint(BuiltinArgs args) {
  // A call from outside a numbered script thread uses a throwaway snapshot, so nothing is
  // remembered for it.
  int thread = CurrentContext != nullptr ? CurrentContext->threadNumber : -1;
  PointerSnapshot dummy{};
  PointerSnapshot &snapshot = thread >= 0 && thread < kScriptThreadCount ? g_snapshots[thread] : dummy;
  PointerSnapshot now{};
  for (int i = 0; i < 3; i++) {
    now.presses[i] = Input.presses[i].load();
    now.doubleClicks[i] = Input.doubleClicks[i].load();
  }
  now.wheel = Input.wheel.load();
  // A zero record only refreshes the snapshot.
  if (uint32_t record = args.word(0)) {
    if (ApplicationActive.load() == 0) {
      // Inactive: position -1, -1, no wheel and no buttons. The snapshot still advances, so clicks
      // made while inactive are never reported later.
      StoreWords(record, {-1, -1, 0, 0});
    } else {
      int32_t x, y;
      FrameCursor(&x, &y);
      ClientToScreen(&x, &y);
      // Bits 0 to 2 are the buttons held now, bits 16 to 18 a press since the last call, and bits
      // 24 to 26 a double-click since the last call.
      uint32_t buttons = Input.held.load() & 7;
      for (int i = 0; i < 3; i++) {
        if (now.presses[i] != snapshot.presses[i]) buttons |= 1u << (16 + i);
        if (now.doubleClicks[i] != snapshot.doubleClicks[i]) buttons |= 1u << (24 + i);
      }
      StoreWords(record, {x, y, now.wheel - snapshot.wheel, static_cast<int32_t>(buttons)});
    }
  }
  snapshot = now;
  return 1;
}

// Only 0 (hide) and 1 (show) are accepted; any other value returns 0.
uint32_t CurSet(BuiltinArgs args) {
  uint32_t shown = args.word(0);
  if (shown > 1) return 0;
  PostToUiThread([shown] { ShowFrameCursor(shown != 0); });
  return 1;
}

uint32_t CurClip(BuiltinArgs args) {
  int32_t rect[4] = {};
  uint32_t address = args.word(0);
  bool clip = address != 0;
  // The rectangle is read only for a nonzero address. A failed read, or one that is empty after
  // clamping to the virtual screen, releases the cursor.
  for (int i = 0; clip && i < 4; i++) clip = ArenaLoad(address + 4 * i, &rect[i]);
  int32_t left = std::max(rect[0], 0), top = std::max(rect[1], 0);
  int32_t right = std::min(rect[2], Config.width), bottom = std::min(rect[3], Config.height);
  if (!clip || left >= right || top >= bottom) {
    RunOnUiThread([] {
      ConfineFrameCursor(nullptr);
      return 0;
    });
    return 1;
  }
  // Both corners are mapped to client coordinates, since the confinement works in client space.
  ScreenToClient(&left, &top);
  ScreenToClient(&right, &bottom);
  FrameRect client{left, top, right - left, bottom - top};
  RunOnUiThread([client] {
    ConfineFrameCursor(&client);
    return 0;
  });
  return 1;
}

uint32_t CurSetPos(BuiltinArgs args) {
  int32_t x = args.integer(0), y = args.integer(1);
  ScreenToClient(&x, &y);
  RunOnUiThread([x, y] {
    WarpFrameCursor(x, y);
    return 0;
  });
  return 1;
}

uint32_t KeyInit(BuiltinArgs) {
  Input.ringRead.store(0);
  Input.ringWrite.store(0);
  return 1;
}

// Returns 0 on an empty ring. The byte is sign-extended, so 0x82 returns 0xFFFFFF82.
uint32_t KeyGet(BuiltinArgs) {
  uint32_t read = Input.ringRead.load();
  if (read == Input.ringWrite.load()) return 0;
  int8_t c = static_cast<int8_t>(Input.ring[read]);
  Input.ringRead.store((read + 1) % kRingSize);
  return static_cast<uint32_t>(int32_t{c});
}

const BuiltinBinding kInputBuiltins[] = {
    {BI_getkey, GetKey},     {BI_getjoy, GetJoy},         {BI_getmouse, GetMouse},   {BI_getpoint, GetPoint},
    {BI_cur_set, CurSet},    {BI_cur_clip, CurClip},      {BI_cur_setpos, CurSetPos}, {BI_key_init, KeyInit},
    {BI_key_get, KeyGet},
};

}  // namespace

// half = 65535>>1 = 32767, centre = -1, deadZone = 16383. Raw 32767 gives 16385*1000/16383 = 1000,
// raw -32768 gives -1000, and anything within 16383 of the centre gives 0.
int32_t ScaleJoystickAxis(int32_t raw) {
  // The range's half and centre as the device reports them; a quarter of the
  // range each side of the centre is the dead zone.
  constexpr int32_t kMin = -32768, kMax = 32767;
  constexpr int32_t half = static_cast<int32_t>(static_cast<uint32_t>(kMax - kMin) >> 1);
  constexpr int32_t centre = kMin + half, deadZone = half / 2;
  if (raw < centre - deadZone) return (raw - centre + deadZone) * 1000 / deadZone;
  if (raw > centre + deadZone) return (raw - centre - deadZone) * 1000 / deadZone;
  return 0;
}

int32_t KeyboardService(uint32_t buffer, uint32_t size) {
  uint8_t *state = ArenaSpan(buffer, size);
  // The buffer must hold the full 256-byte key table; a smaller one returns 0.
  if (state == nullptr || size < kKeyboardBytes) return 0;
  ReadFrameKeyboard(Config.directInput != 0, state);
  return 1;
}

int32_t JoystickService(uint32_t number, uint32_t record) {
  int32_t x, y;
  uint32_t buttons;
  // A failed read returns 0, so ReadDevice clears the record.
  if (!ReadJoystick(static_cast<int>(number), &x, &y, &buttons)) return 0;
  StoreWords(record, {ScaleJoystickAxis(x), ScaleJoystickAxis(y), static_cast<int32_t>(buttons)});
  return 1;
}

int32_t MouseService(uint32_t, uint32_t record) {
  int32_t dx = 0, dy = 0, dz = 0;
  uint32_t buttons = HeldMouseButtons();
  // With DirectInput the record carries relative motion and every button bit. Without it the
  // motion stays 0 and only the three main buttons are kept.
  if (Config.directInput != 0) {
    TakeMouseMotion(&dx, &dy, &dz);
  } else {
    buttons &= 7;
  }
  StoreWords(record, {dx, dy, dz, static_cast<int32_t>(buttons)});
  return 1;
}

void BindInputBuiltins() { BindBuiltins(kInputBuiltins); }
