// Encrypts and decrypts 1 GiB with our age implementation and with Debian's
// `age` tool on the same data in the same run (X25519 recipients), so the MB/s
// columns compare directly. Inputs are files made once before timing (in the
// page cache); outputs go to /dev/null so that disk writes do not drown the
// cipher. Each side decrypts the file the other side made.
#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "moor-core/crypto/age_stream.h"
#include "moor-core/crypto/age_x25519.h"
#include "moor-core/crypto/random.h"
#include "moor-core/testing/run_process.h"
#include "moor-core/testing/temp_dir.h"

namespace {

using namespace moor;          // NOLINT
using namespace moor::crypto;  // NOLINT
namespace fs = std::filesystem;

constexpr std::size_t kDataSize = std::size_t{1} << 30;
// 1 GiB in blocks of 1 MiB makes 1024 rounds when the input is written; the encrypt and decrypt
// loops use the same size for their buffers.
constexpr std::size_t kBlock = std::size_t{1} << 20;
constexpr const char* kAge = "/usr/bin/age";

// Member order matters: plain and key_file are built from dir, so dir has to be initialised first.
// One identity serves both sides, in memory for our code and as key.txt for the tool, which lets
// each decrypt what the other encrypted.
struct Fixture {
  moor::testing::TempDir dir{"moor-age-bench-"};
  X25519Identity identity = MUST(X25519Identity::generate());
  fs::path plain = dir / "plain";
  fs::path key_file = dir / "key.txt";

  Fixture() {
    // Random blocks, so nothing in the pipeline can take a shortcut.
    std::vector<std::uint8_t> block(kBlock);
    int fd = ::open(plain.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    FdSink sink(fd);
    for (std::size_t done = 0; done < kDataSize; done += kBlock) {
      MUST(random_bytes(block));
      MUST(sink.write(block));
    }
    ::close(fd);
    std::string key = std::string(identity.to_string().view()) + "\n";
    moor::testing::write_file(key_file, key);
  }
  void prepare_ciphertexts();
};

// Built on the first call and shared from then on, so the 1 GiB input is written once. The
// benchmarks call this before their timed loops, which keeps that cost out of the results.
Fixture& fixture() {
  static Fixture f;
  return f;
}

void ours_encrypt(const fs::path& from, const fs::path& to, const AgeRecipient& recipient) {
  int in = ::open(from.c_str(), O_RDONLY);
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  FdSource source(in);
  FdSink sink(out);
  const AgeRecipient* list[] = {&recipient};
  auto writer = MUST(AgeWriter::create(sink, list));
  // A read of 0 bytes ends the loop below. A read may fill less than the whole buffer, so just the
  // first n bytes are passed on.
  std::vector<std::uint8_t> buf(kBlock);
  while (std::size_t n = MUST(source.read(buf))) MUST(writer->write(std::span(buf).first(n)));
  // The age format marks the last chunk of the payload as final, so the output is complete only
  // after this call, which must come before the descriptor is closed.
  MUST(writer->finish());
  ::close(in);
  ::close(out);
}

void ours_decrypt(const fs::path& from, const fs::path& to, const AgeIdentity& identity) {
  int in = ::open(from.c_str(), O_RDONLY);
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  FdSource source(in);
  FdSink sink(out);
  const AgeIdentity* list[] = {&identity};
  auto reader = MUST(open_age_reader(source, list));
  std::vector<std::uint8_t> buf(kBlock);
  while (std::size_t n = MUST(reader->read(buf))) MUST(sink.write(std::span(buf).first(n)));
  ::close(in);
  ::close(out);
}

// A non-zero exit status turns the run into an error, so no speed is reported for work that was
// not done.
void run_tool(benchmark::State& state, const std::vector<std::string>& argv) {
  auto result = moor::testing::run_process(argv);
  if (result.exit_status != 0) state.SkipWithError(("age failed: " + result.err).c_str());
}

void Fixture::prepare_ciphertexts() {
  // Both decrypt benchmarks call this, again on each repetition; the presence of ours.age tells
  // that the ciphertexts were already prepared.
  if (fs::exists(dir / "ours.age")) return;
  ours_encrypt(plain, dir / "ours.age", identity.recipient());
  auto result = moor::testing::run_process(
      {kAge, "-r", identity.recipient().to_string(), "-o", (dir / "tool.age").string(), plain.string()});
  if (result.exit_status != 0) std::fprintf(stderr, "age failed: %s\n", result.err.c_str());
}

void BM_AgeEncrypt_Ours(benchmark::State& state) {
  Fixture& f = fixture();
  auto recipient = f.identity.recipient();
  for (auto _ : state) ours_encrypt(f.plain, "/dev/null", recipient);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kDataSize));
}

// Each iteration starts a new process, so the measured time includes the tool's start-up as well
// as the encryption.
void BM_AgeEncrypt_Tool(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    run_tool(state, {kAge, "-r", f.identity.recipient().to_string(), "-o", "/dev/null", f.plain.string()});
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kDataSize));
}

void BM_AgeDecrypt_Ours(benchmark::State& state) {
  Fixture& f = fixture();
  f.prepare_ciphertexts();
  for (auto _ : state) ours_decrypt(f.dir / "tool.age", "/dev/null", f.identity);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kDataSize));
}

void BM_AgeDecrypt_Tool(benchmark::State& state) {
  Fixture& f = fixture();
  f.prepare_ciphertexts();
  for (auto _ : state) {
    run_tool(state, {kAge, "-d", "-i", f.key_file.string(), "-o", "/dev/null", (f.dir / "ours.age").string()});
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kDataSize));
}

// Wall-clock time is what makes the rows comparable: the tool works in a child process, whose
// effort would not show in this process's CPU time. One iteration is one pass over the 1 GiB, and
// two repetitions give a first idea of the spread.
BENCHMARK(BM_AgeEncrypt_Ours)->Iterations(1)->Repetitions(2)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AgeEncrypt_Tool)->Iterations(1)->Repetitions(2)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AgeDecrypt_Ours)->Iterations(1)->Repetitions(2)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AgeDecrypt_Tool)->Iterations(1)->Repetitions(2)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
