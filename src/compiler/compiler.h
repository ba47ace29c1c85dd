// The script compiler: CP932 sources in the engine's C-like language to a
// program image, in one pass.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "vm/code_locations.h"

struct CompileOutput {
  uint32_t codeLength = 0;
  uint32_t dataLength = 0;
  uint32_t externLength = 0;
  std::string messages;  // every diagnostic of the compilation, CP932, whole
  std::string warnings;  // author warnings (SetAuthorWarnings), CP932
  CodeLocations locations;  // where the code came from; empty while measuring
};

struct ListingOptions {
  std::string path;  // empty: no listing
  bool echo = false;  // source lines too
};

// Compiles the entry file name (opened under the script folder). With an
// image (a script address) code and data are written into its capacity
// bytes; with image 0 only the lengths are measured. Diagnostics are
// collected (SetCollectDiagnostics) and go to the error box at level 1.
bool CompileSource(const char *name, uint32_t image, uint32_t capacity, CompileOutput *out);

// Bytes in host memory that grow without being cleared first. Large blocks
// are mapped on their own in huge pages where the system allows: a
// compilation writes megabytes once, and page faults would cost it more than
// the writing.
class HostBytes {
 public:
  HostBytes() = default;
  HostBytes(HostBytes &&other) noexcept;
  HostBytes &operator=(HostBytes &&other) noexcept;
  ~HostBytes();
  uint8_t *data() const { return data_; }
  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }
  // Room for n bytes; the ones there are kept, new ones are undefined.
  void Reserve(size_t n);
  void SetSize(size_t n) {
    Reserve(n);
    size_ = n;
  }

 private:
  void Release();  // the block; the size stays

  uint8_t *data_ = nullptr;
  size_t size_ = 0, capacity_ = 0;
  bool mapped_ = false;  // by mmap, else by malloc
};

// A program compiled before its image exists: the image's bytes as if it
// began at script address 0, and what moves when it is placed.
struct HostProgram {
  HostBytes bytes;                     // code, then data up to the end
  std::vector<uint32_t> relocations;   // offsets of the 32-bit addresses into the image itself
  struct Export {
    std::string name;
    uint8_t result;   // the TypeKind a caller takes back
    uint32_t offset;  // of the function in the image
  };
  std::vector<Export> exports;  // in the order of their definitions
};

// Compiles the entry file once into host memory, with the diagnostics,
// listing and code locations of CompileSource into an image of the size
// that program->bytes ends up with.
bool CompileToHost(const char *name, HostProgram *program, CompileOutput *out);

// Writes the program into the image at script address image (as large as
// program.bytes), moves its addresses there and exports its functions.
void PlaceProgram(const HostProgram &program, uint32_t image);

// The folder every script name is opened under (CP932, ending in a
// separator, or empty).
void SetScriptFolder(const std::string &folder);

// Whether compilations collect their diagnostics: the game's ErrorLevel is
// not 0. On until set.
void SetCollectDiagnostics(bool on);

// The listing that later compilations write (tamris-cc's switches).
void SetListing(const ListingOptions &options);

// Later compilations also collect author warnings: argument counts and
// float/integer mismatches in calls, unsigned division (for tools only).
void SetAuthorWarnings(bool on);

// Makes LoadScriptProgram compile with this compiler and register the code
// locations of every program it loads, and drops the exports of an image
// when the image is released.
void InstallScriptCompiler();

// Empties the table of exported functions (when the host prepares the
// script machine).
void ClearExportTable();
