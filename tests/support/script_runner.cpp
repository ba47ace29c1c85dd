// Runs programs on a pipe that both their outputs share.
#include "script_runner.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <sstream>

extern char **environ;

ProgramRun RunProgram(const std::vector<std::string> &words, int seconds) {
  ProgramRun run;
  // A copy, because argv needs writable char pointers into strings that outlive the spawn.
  std::vector<std::string> copy = words;
  std::vector<char *> argv;
  for (std::string &word : copy) argv.push_back(word.data());
  argv.push_back(nullptr);

  int pipeFds[2];
  // Without a pipe the result keeps status -1 and empty output, and timedOut stays false.
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard output and standard error both go to the pipe's write end, so the two arrive
  // interleaved in the order the child wrote them.
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
  pid_t pid;
  int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent drops its write end so read sees end of file once the child's copies close;
  // otherwise the loop would run until the deadline.
  close(pipeFds[1]);
  if (spawned != 0) {
    close(pipeFds[0]);
    return run;
  }

  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd fd{pipeFds[0], POLLIN, 0};
    // The remaining time is recomputed on each pass, so the whole run shares one deadline. poll
    // returning 0 means nothing arrived in time.
    if (left.count() <= 0 || poll(&fd, 1, static_cast<int>(left.count())) == 0) {
      kill(pid, SIGKILL);
      run.timedOut = true;
      break;
    }
    char buffer[4096];
    ssize_t got = read(pipeFds[0], buffer, sizeof buffer);
    // 0 means every writer closed the pipe, and a read error ends the loop too.
    if (got <= 0) break;
    run.output.append(buffer, static_cast<size_t>(got));
  }
  close(pipeFds[0]);
  int status = 0;
  // Reaps the child in every case, including after SIGKILL.
  waitpid(pid, &status, 0);
  // A kill or a death by signal gives -1, whatever waitpid reported.
  run.status = !run.timedOut && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

ScriptRun RunScript(const std::string &folder, const std::string &name, const std::vector<std::string> &options,
                    const std::vector<std::string> &launcher, int seconds) {
  // Windowed runs on a machine without a sound card play into SDL's dummy
  // audio unless a test chooses a driver: ALSA would write its failures on
  // the stderr the tests compare.
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  // The launcher's words come first, so the tamris program runs as their argument.
  std::vector<std::string> words = launcher;
  words.push_back(TAMRIS_PROGRAM);
  words.insert(words.end(), options.begin(), options.end());
  words.insert(words.end(), {"--log", "-", "--entry", name});
  words.push_back(folder);
  ProgramRun program = RunProgram(words, seconds);
  ScriptRun run;
  run.status = program.status;
  std::istringstream in(program.output);
  // getline drops the final line feed, so output ending in one adds no empty line.
  for (std::string line; std::getline(in, line);) run.lines.push_back(line);
  // The marker goes after whatever output came before the kill.
  if (program.timedOut) run.lines.push_back("<timed out>");
  return run;
}
