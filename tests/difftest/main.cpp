// difftest: the differential tester of the script compiler. Random programs
// run through tamris and, rendered as C, through a C compiler; every
// difference is a finding.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "generator.h"
#include "harness.h"
#include "reducer.h"

namespace {

// Printed for --help, and after the message for any bad option.
const char *kUsage = R"(usage: difftest [options]
  --programs N      run N programs (default 100)
  --seconds S       run for S seconds instead of a number of programs
  --seed N          seed of the first program; program i has seed N + i
                    (default: drawn at random and printed)
  --jobs N          files of programs run at once (default 1)
  --batch N         programs per file (default 8)
  --tamris PATH     the runtime to test (default: the one built beside difftest)
  --cc PATH         the C compiler (default: the build's C compiler)
  --cflags FLAGS    its flags (default "-std=gnu11 -O0 -fwrapv -ffp-contract=off -w")
  --findings DIR    where findings are kept, one folder per seed (default difftest-findings)
  --emit SEED DIR   write the script and the C rendering of one program into DIR
  --reduce SEED DIR shrink the failing program of SEED, writing the smallest into DIR
  --help            this text
Exit status: 0 when everything agreed, 1 when there were findings, 2 for a wrong command line.
)";

// seconds 0 selects counting by programs. seeded tells an explicit --seed 0 apart from no seed
// given. An empty action means a normal run.
struct Settings {
  long programs = 100;
  long seconds = 0;
  uint64_t seed = 0;
  bool seeded = false;
  int jobs = 1;
  int batch = 8;
  std::string action, folder;  // --emit or --reduce, and where to
  HarnessOptions harness;
};

// Accepts only an entire non-negative decimal string, so "" and "12x" fail. A value too large for
// long is clamped by strtol but still passes the form check.
bool Number(const char *text, long &value) {
  char *end = nullptr;
  value = std::strtol(text, &end, 10);
  return end != text && *end == '\0' && value >= 0;
}

// Whitespace splitting only, with no quoting, so no single flag can contain a space.
std::vector<std::string> Words(const std::string &text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

}  // namespace

int main(int argc, char **argv) {
  Settings s;
  s.harness.tamris = DIFFTEST_TAMRIS;
  s.harness.cc = DIFFTEST_CC;
  s.harness.cflags = Words("-std=gnu11 -O0 -fwrapv -ffp-contract=off -w");
  s.harness.findings = "difftest-findings";
  for (int i = 1; i < argc; ++i) {
    std::string option = argv[i];
    // Each option taking a value consumes the next argument, which the ++i at the loop's end
    // skips. A later option overrides an earlier one.
    bool hasValue = i + 1 < argc;
    long n = 0;
    if (option == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if ((option == "--emit" || option == "--reduce") && i + 2 < argc && Number(argv[i + 1], n)) {
      s.action = option;
      s.seed = std::strtoull(argv[i + 1], nullptr, 10);
      s.folder = argv[i + 2];
      i += 2;
      continue;
    } else if (option == "--programs" && hasValue && Number(argv[i + 1], n) && n > 0) {
      s.programs = n;
    } else if (option == "--seconds" && hasValue && Number(argv[i + 1], n) && n > 0) {
      s.seconds = n;
    } else if (option == "--seed" && hasValue && Number(argv[i + 1], n)) {
      s.seed = std::strtoull(argv[i + 1], nullptr, 10);
      s.seeded = true;
    } else if (option == "--jobs" && hasValue && Number(argv[i + 1], n) && n > 0 && n <= 256) {
      s.jobs = static_cast<int>(n);
    } else if (option == "--batch" && hasValue && Number(argv[i + 1], n) && n > 0 && n <= 100) {
      s.batch = static_cast<int>(n);
    } else if (option == "--tamris" && hasValue) {
      s.harness.tamris = argv[i + 1];
    } else if (option == "--cc" && hasValue) {
      s.harness.cc = argv[i + 1];
    } else if (option == "--cflags" && hasValue) {
      s.harness.cflags = Words(argv[i + 1]);
    } else if (option == "--findings" && hasValue) {
      s.harness.findings = argv[i + 1];
    } else {
      std::fprintf(stderr, "difftest: bad option %s\n%s", option.c_str(), kUsage);
      return 2;
    }
    ++i;
  }
  // Actions run before any seed is drawn or printed. --emit always exits 0.
  if (s.action == "--emit") {
    WriteProgram(GenerateProgram(s.seed), s.folder);
    return 0;
  }
  // Exits 1 when Reduce returns false, as it does when the program passes.
  if (s.action == "--reduce") return Reduce(s.harness, s.seed, s.folder) ? 0 : 1;
  // Room for a million programs between two drawn seeds.
  if (!s.seeded) s.seed = static_cast<uint64_t>(std::random_device{}()) * 1000000u;
  std::printf("difftest: seeds from %llu, %s\n", static_cast<unsigned long long>(s.seed),
              s.seconds > 0 ? (std::to_string(s.seconds) + " s").c_str() : (std::to_string(s.programs) + " programs").c_str());
  std::fflush(stdout);

  auto start = std::chrono::steady_clock::now();
  auto deadline = start + std::chrono::seconds(s.seconds);
  // Each fetch_add claims batch consecutive indices, so no two workers run the same seed.
  std::atomic<long> next{0};
  std::mutex lock;
  long ran = 0, mismatches = 0, batchOnly = 0;
  auto worker = [&] {
    for (;;) {
      // The deadline is checked only before a claim, so a batch already started runs past it.
      if (s.seconds > 0 && std::chrono::steady_clock::now() >= deadline) return;
      long first = next.fetch_add(s.batch);
      long count = s.batch;
      // In count mode the last claim is trimmed. For example, with 100 programs and a batch of 8,
      // the claim at 96 runs 4, and the claim at 104 gets a negative count and stops its worker.
      if (s.seconds == 0) count = std::min<long>(count, s.programs - first);
      if (count <= 0) return;
      std::vector<uint64_t> seeds;
      for (long k = 0; k < count; ++k) seeds.push_back(s.seed + static_cast<uint64_t>(first + k));
      BatchResult result = RunBatch(s.harness, seeds);
      // The lock guards the totals and keeps each batch's messages together on stdout.
      std::lock_guard<std::mutex> guard(lock);
      ran += result.programs;
      mismatches += static_cast<long>(result.mismatches.size());
      batchOnly += result.batchOnly ? 1 : 0;
      for (const std::string &message : result.messages) std::printf("difftest: %s\n", message.c_str());
      std::fflush(stdout);
    }
  };
  std::vector<std::thread> threads;
  for (int j = 0; j < s.jobs; ++j) threads.emplace_back(worker);
  for (std::thread &t : threads) t.join();
  double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("difftest: %ld programs in %.0f s, %ld mismatches%s%s\n", ran, elapsed, mismatches,
              batchOnly > 0 ? (", " + std::to_string(batchOnly) + " files failing only as a whole").c_str() : "",
              mismatches + batchOnly > 0 ? (", findings in " + s.harness.findings).c_str() : "");
  // Any finding, whether per seed or file-only, makes the exit status 1.
  return mismatches + batchOnly > 0 ? 1 : 0;
}
