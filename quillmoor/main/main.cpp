/*
 * Turns the command line into one action and its outcome into an exit status. main hands the
 * arguments to run, which parses them and either prints one line or goes on to start_program.
 * Failures travel back as a Result and are printed only in main, on stderr with status 1.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "moor-core/base/process_setup.h"
#include "quillmoor/app/data_dir.h"
#include "quillmoor/app/overloaded.h"
#include "quillmoor/app/product.h"
#include "quillmoor/main/command_line.h"
#ifdef QUILLMOOR_GUI
#include "quillmoor/qt/run_gui.h"
#endif

namespace {

// Writes by length, since a string_view need not end in a null byte. Write errors are left to the
// ferror check at the end of main.
void print_line(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
}

moor::Result<void> start_program(int& argc, char** argv, const quillmoor::StartProgram& start) {
  quillmoor::BootSettings settings;
  // The default folder is resolved only when no --data-dir was given; if that fails, TRY returns
  // the error from here and nothing is started.
  settings.data_dir = start.data_dir ? *start.data_dir : TRY(quillmoor::resolve_data_dir());
  settings.relaunch = start.relaunch;
  settings.credential_store = moor::platform::secret_service_store();
#ifdef QUILLMOOR_GUI
  return quillmoor::qt::run_gui(argc, argv, settings);
#else
  // A build without the front end has no window to open.
  (void)argc;
  (void)argv;
  (void)settings;
  return moor::ok();
#endif
}

moor::Result<void> run(int& argc, char** argv, const std::vector<std::string>& args) {
  quillmoor::CommandLine command = TRY(quillmoor::parse_command_line(args));
  // std::visit needs the same return type from every handler, hence the explicit ones on the
  // lambdas.
  return std::visit(quillmoor::Overloaded{
                        [](const quillmoor::ShowHelp&) -> moor::Result<void> {
                          print_line(quillmoor::kUsageLine);
                          return moor::ok();
                        },
                        [](const quillmoor::ShowVersion&) -> moor::Result<void> {
                          print_line(quillmoor::version_line());
                          return moor::ok();
                        },
                        [](const quillmoor::ShowSelfCheck&) -> moor::Result<void> {
                          print_line(quillmoor::self_check_report(quillmoor::update_channel_configured()));
                          return moor::ok();
                        },
                        [&](const quillmoor::StartProgram& start) { return start_program(argc, argv, start); },
                    },
                    command);
}

}  // namespace

int main(int argc, char** argv) {
  moor::setup_process();
  // Skips the program name; with argc 0 there is none, and the range stays empty.
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  moor::Result<void> result = run(argc, argv, args);
  if (!result) {
    std::string text = "Error: " + result.error().report() + "\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
    return 1;
  }
  // Output may still sit in the buffer, so a full disk or closed pipe can show up only at the
  // flush. Flushing first lets ferror see it and turn the status into 1.
  std::fflush(stdout);
  return std::ferror(stdout) ? 1 : 0;
}
