// dll_call from a script in the tamris program: the argument count comes
// from the script's own call, and the library calls the host back.
#include "script_runner.h"
#include "system_fixture.h"

namespace {

// The script loads the library, looks up five procedures and logs dll_call results with 0, 1, 8,
// 32 and 33 arguments, then host slots 0 to 6, then calls through handles that dll_proc never
// returned, and finally a call made after dll_unload.
constexpr const char *kScript = R"(#include "tamris.h"

int main()
{
    int slot, answer, negate, weigh, ends, host, i;

    slot = dll_load("polite.dll");
    answer = dll_proc(slot, "Answer");
    negate = dll_proc(slot, "Negate");
    weigh = dll_proc(slot, "Weigh8");
    ends = dll_proc(slot, "Ends32");
    host = dll_proc(slot, "HostSlot");
    log_out("slot %d", slot);
    log_out("no arguments %d", dll_call(answer));
    log_out("one %d", dll_call(negate, 5));
    log_out("eight %d", dll_call(weigh, 1, 2, 3, 4, 5, 6, 7, 8));
    log_out("thirty-two %d", dll_call(ends, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                                      17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32));
    log_out("thirty-three %d", dll_call(ends, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                                        17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33));
    for (i = 0; i < 7; i++)
        log_out("host slot %d: %d", i, dll_call(host, i));
    log_out("forged %d %d %d", dll_call(0), dll_call(answer + 100), dll_call(-1, 5));
    dll_unload(slot);
    log_out("unloaded %d", dll_call(answer));
    return 0;
}
)";

TEST_F(SystemTest, DllCallPassesTheScriptsArgumentsAndTheHostAnswers) {
  // The library is copied in as libpolite.so while the script asks for polite.dll; the expected
  // "slot 0" shows the load must succeed under that name.
  CopyIn(TAMRIS_TEST_EXTENSION, "libpolite.so");
  CopyIn(TAMRIS_SDK_HEADER, "tamris.h");
  PutFile("ext.c", kScript);
  // The configuration uses CRLF lines; its width 640, height 480 and depth 8 are what host slots 4
  // to 6 are expected to report.
  PutFile("configure.cfg", "[General]\r\nFileSystem=3\r\n[Screen]\r\nWidth=640\r\nHeight=480\r\nDepth=8\r\n");
  // The default options run headless.
  ScriptRun run = RunScript(folder_, "ext.c");
  EXPECT_EQ(run.status, 0);
  // With eight arguments 1 to 8 the expected 12345678 lists them in order. Thirty-two arguments
  // give a result while thirty-three give 0, so 32 is the largest accepted count. The forged
  // handles 0, answer + 100 and -1 all give 0, as does any call after unloading.
  EXPECT_EQ(run.lines, (std::vector<std::string>{
                           "slot 0",
                           "no arguments 42",
                           "one -5",
                           "eight 12345678",
                           "thirty-two 132",
                           "thirty-three 0",
                           // The flags live outside script memory; headless there is no frame.
                           "host slot 0: 0",
                           "host slot 1: 0",
                           "host slot 2: 1",
                           "host slot 3: 0",
                           "host slot 4: 640",
                           "host slot 5: 480",
                           "host slot 6: 8",
                           "forged 0 0 0",
                           "unloaded 0",
                       }));
}

}  // namespace
